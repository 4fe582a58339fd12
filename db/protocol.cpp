// CommitProtocol: one attempt at a batch, and what the mark decides.
#include "protocol.h"

#include <algorithm>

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
    // COMMIT goes with the batch: its rows are in doubt until the answer
    // comes. A doubt left by an earlier attempt of the same number stays.
    const bool fresh = !doubt_;
    if (fresh) doubt_ = Doubt{number, b.size()};
    const Session::Sent sent = s.send(b, number);
    if (!sent.error || sent.row == Session::kNoRow || classify(*sent.error) != Failure::refused)
        return outcome(s, b, sent, number, b.size(), fresh);

    // Refused for its content: the row is lost, the rows before it (in the
    // open transaction) are committed.
    std::fprintf(console_, "Cannot make query...\n%s\n", sent.error->text.c_str());
    std::fflush(console_);  // at once: the console may be a pipe that someone watches
    if (!refusal_told_)
        std::fprintf(log_, "%s: a row refused by the server: %s (each refused row is shown on the console)\n",
                     program_.c_str(), sent.error->text.c_str());
    refusal_told_ = true;
    queue_.refused(b, sent.row);
    if (fresh) doubt_.reset();  // nothing of this attempt was committed
    if (doubt_ && sent.row < doubt_->upto) --doubt_->upto;
    if (sent.row == b.done) {
        s.rollback();  // nothing of the batch in the transaction
        return Step::progress;
    }
    const bool fresh_held = !doubt_;
    if (fresh_held)
        doubt_ = Doubt{number, sent.row};
    else
        doubt_->upto = std::min(doubt_->upto, sent.row);  // rather sent twice than counted and lost
    return outcome(s, b, s.commit_held(number), number, sent.row, fresh_held);
}

Step CommitProtocol::outcome(Session& s, Batch& b, const Session::Sent& sent, std::uint64_t number, std::size_t upto,
                             bool fresh_doubt) {
    if (sent.committed) {
        doubt_.reset();
        confirmed_ = number;
        troubled_ = false;
        queue_.committed(b, upto);
        return Step::progress;
    }
    if (sent.error) {
        // Only a connection lost while the query ran can leave the commit in doubt.
        if (fresh_doubt && classify(*sent.error) != Failure::connection) doubt_.reset();
        return failed(s, *sent.error);
    }
    // The mark is not where this writer left it: read it before anything else.
    if (fresh_doubt) doubt_.reset();
    s.rollback();
    must_read_ = true;
    queue_.retried();
    return Step::retry;
}

}  // namespace db
