#include "record_answers.h"

answer_verdict record_answers::reply(unsigned char byte, unsigned char ack) {
  if (owed_ > 0) --owed_;
  if (acked_) return answer_verdict::copy_answered;
  if (byte == ack) {
    acked_ = true;
    return answer_verdict::acked;
  }
  return owed_ > 0 ? answer_verdict::fault_pending : answer_verdict::fault_resend;
}

silence_verdict record_answers::silence() {
  if (acked_) {
    owed_ = 0;
    return silence_verdict::settled;
  }
  // Every copy may yet be answered, late: they all stay owed.
  return silence_verdict::resend;
}
