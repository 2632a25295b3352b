// Which copy of which record a reply byte answers.
//
// The loader answers every complete record line with one byte, in the order
// the lines came, and carries no sequence number. So every copy sent owes
// one answer, and a byte is credited to the oldest copy still owed, across
// records: a copy sent again before its first answer came leaves two answers
// owed, and the second may come while the next record is already on its way.
// Time settles what counting cannot: an answer that comes sooner than the
// newest copy could have been answered (its sending plus half the least time
// an answer took on this link beyond its line's own time on the device's
// line: a jittery link may yet beat the least seen) was owed by a copy
// already forgotten, and is dropped. Leaving each line's
// time out of the least keeps the rule safe whether or not a line's length
// shows in its answer's time (a pseudo-terminal has no rate). Copies are forgotten only when their
// answers cannot come any more (the link was cut, or shown to have nothing in flight).
//
//   record_answers::sent        a copy of a record went out
//   record_answers::reply       a reply byte came: what it means
//   record_answers::forget      nothing in flight will be answered
//   record_answers::forget_acked_sent_before  those copies' answers will not come
//   record_answers::owed        the answers still owed (of one record)
//   record_answers::acked       whether a record is acknowledged
//   record_answers::least_answer_ms  the least answer time seen, -1 before one
//   record_answers::most_answer_ms   the most, 0 before one
#pragma once

#include <deque>

enum class answer_verdict {
  acked,          // the record being sent is acknowledged
  fault_resend,   // a fault reply to its newest copy: send it again
  fault_pending,  // a fault reply to an older copy; a newer one is on its way
  copy_answered,  // an answer to a copy of a record already acknowledged
  stray,          // no copy owes it: the late answer of a forgotten one
};

class record_answers {
 public:
  void sent(unsigned record, long now_ms, long line_ms = 0);
  answer_verdict reply(unsigned char byte, unsigned char ack, long now_ms);
  void forget() { owed_.clear(); }
  // Forgets the copies of acknowledged records sent before a time (their
  // answers are overdue). The record being sent keeps its copies: any of
  // them may answer for it.
  void forget_acked_sent_before(long ms);
  long most_answer_ms() const { return most_ms_; }
  int owed() const { return static_cast<int>(owed_.size()); }
  int owed(unsigned record) const;
  bool acked(unsigned record) const { return record <= acked_through_ && acked_through_ != 0; }
  long least_answer_ms() const { return least_ms_; }

 private:
  struct copy {
    unsigned record;
    long sent_ms;
    long line_ms;  // its time on the device's line
    bool first;    // the record's first copy: its answer times the link
  };
  std::deque<copy> owed_;
  unsigned acked_through_ = 0;  // records are numbered from 1
  unsigned last_sent_ = 0;
  long least_ms_ = -1;
  long most_ms_ = 0;
};
