#include "record_answers.h"

void record_answers::sent(unsigned record, long now_ms, long line_ms) {
  owed_.push_back({record, now_ms, line_ms, record != last_sent_});
  last_sent_ = record;
}

int record_answers::owed(unsigned record) const {
  int n = 0;
  for (const copy& c : owed_) n += c.record == record ? 1 : 0;
  return n;
}

answer_verdict record_answers::reply(unsigned char byte, unsigned char ack, long now_ms) {
  if (owed_.empty()) return answer_verdict::stray;
  const copy oldest = owed_.front();
  // The only copy owed cannot have been answered yet: this answer is older.
  // The least seen is approached from above, and a jittery link may yet
  // beat it: only half of it is taken as sure.
  if (owed_.size() == 1 && least_ms_ >= 0 && now_ms - oldest.sent_ms < least_ms_ / 2)
    return answer_verdict::stray;
  owed_.pop_front();
  // Only an answer to a record's one copy, with nothing owed before it, times
  // the link (as Karn's rule has it for TCP).
  if (oldest.first && owed_.empty() && !acked(oldest.record)) {
    long took = now_ms - oldest.sent_ms - oldest.line_ms;
    if (took < 0) took = 0;
    if (least_ms_ < 0 || took < least_ms_) least_ms_ = took;
    if (took > most_ms_) most_ms_ = took;
  }
  if (acked(oldest.record) || oldest.record != last_sent_) return answer_verdict::copy_answered;
  if (byte == ack) {
    acked_through_ = oldest.record;
    return answer_verdict::acked;
  }
  return owed(oldest.record) > 0 ? answer_verdict::fault_pending : answer_verdict::fault_resend;
}

void record_answers::forget_acked_sent_before(long ms) {
  while (!owed_.empty() && acked(owed_.front().record) && owed_.front().sent_ms < ms)
    owed_.pop_front();
}
