// CommitProtocol: one attempt at a batch, and what the mark decides.
#include "protocol.h"

namespace db {

using Step = CommitProtocol::Step;

void CommitProtocol::trouble(const std::string& why) {
    if (!troubled_) std::fprintf(log_, "%s: batch not written, sent again later: %s\n", program_.c_str(), why.c_str());
    troubled_ = true;
}

Step CommitProtocol::failed(Session& s, const Error& e) {
    must_read_ = true;
    if (classify(e) == Failure::connection) {
        lost_because_ = e.text;
        return Step::lost;
    }
    s.rollback();
    trouble(e.text);
    queue_.retried();
    return Step::retry;
}

Step CommitProtocol::settle(Session& s, Batch& b) {
    std::optional<std::uint64_t> mark;
    if (const auto e = s.read_mark(mark, confirmed_)) {
        if (classify(*e) == Failure::connection) {
            lost_because_ = e->text;
            return Step::lost;
        }
        trouble(e->text);
        return Step::retry;
    }
    must_read_ = false;
    if (!mark || *mark <= confirmed_) return Step::progress;  // nothing new, or a lagging node
    if (doubt_ && *mark >= doubt_->number) {
        queue_.committed(b, doubt_->upto);
        doubt_.reset();
    }
    confirmed_ = *mark;
    return Step::progress;
}

Step CommitProtocol::attempt(Session& s, Batch& b) {
    if (must_read_) {
        const Step step = settle(s, b);
        if (step != Step::progress || b.pending() == 0) return step;
    }
    const std::uint64_t number = confirmed_ + 1;
    Session::Sent sent = s.send(b, number);
    std::size_t upto = b.size();
    if (sent.error) {
        if (sent.row == Session::kNoRow || classify(*sent.error) != Failure::refused) return failed(s, *sent.error);
        std::fprintf(console_, "Cannot make query...\n%s\n", sent.error->text.c_str());
        queue_.refused(b, sent.row);
        if (sent.row == b.done) {
            s.rollback();  // nothing of the batch in the transaction
            return Step::progress;
        }
        upto = sent.row;
        sent = s.mark(number);
        if (sent.error) return failed(s, *sent.error);
    }
    if (!sent.moved) {
        // The mark is not where this writer left it: read it before anything else.
        s.rollback();
        must_read_ = true;
        queue_.retried();
        return Step::retry;
    }
    doubt_ = Doubt{number, upto};
    if (const auto e = s.commit()) return failed(s, *e);  // undecided until the mark decides
    doubt_.reset();
    confirmed_ = number;
    troubled_ = false;
    queue_.committed(b, upto);
    return Step::progress;
}

}  // namespace db
