// CGI decoding: form-encoded text ("+" for a blank, "%XY" for a byte).
#include "textkit.h"

extern "C" {

int SignToDigit_16(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

int SignToDigit_16_low(char c) {
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return SignToDigit_16(c);
}

int CpStr_CGI(const char* source, char* dest) {
    // The write position never passes the read position, so dest may be source.
    int out = 0;
    for (const char* s = source; *s; ++s) {
        if (*s == '+') {
            dest[out++] = ' ';
        } else if (*s == '%') {
            if (!s[1] || !s[2]) break;  // incomplete escape at the end: dropped
            dest[out++] = static_cast<char>(SignToDigit_16_low(s[1]) * 16 + SignToDigit_16_low(s[2]));
            s += 2;
        } else {
            dest[out++] = *s;
        }
    }
    dest[out] = '\0';
    return out;
}

}  // extern "C"
