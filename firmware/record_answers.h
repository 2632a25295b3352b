// Which copy of a record a reply byte answers.
//
// The loader answers every complete record line with one byte and carries
// no sequence number, so a reply is matched to a copy by counting: each
// copy sent owes one answer, and the oldest copy still owed takes the next
// byte. A copy is sent again only after a whole window of silence, and the
// copies before it stay owed: their answers may still come, late. Once the
// record is acknowledged, the answers its copies still owe are collected
// until a window passes in silence (those were lost), so no answer to this
// record is ever taken for the next one's.
//
//   record_answers::sent       a copy went out
//   record_answers::reply      a reply byte came: what it means for the record
//   record_answers::silence    a window passed without a byte: what follows
//   record_answers::settled    acknowledged, and no copy owes an answer any more
//   record_answers::owed       the answers still owed
//   record_answers::cut        the connection was cut: nothing in flight comes
#pragma once

enum class answer_verdict {
  acked,          // the record is acknowledged
  fault_resend,   // a fault reply, and no copy is on its way: send it again
  fault_pending,  // a fault reply to an older copy; a newer one is on its way
  copy_answered,  // an answer to a copy of a record already acknowledged
};

enum class silence_verdict {
  resend,   // nothing came: the record goes out again
  settled,  // acknowledged: the copies' answers will not come
};

class record_answers {
 public:
  void sent() { ++owed_; }
  answer_verdict reply(unsigned char byte, unsigned char ack);
  silence_verdict silence();
  void cut() { owed_ = 0; }
  bool acked() const { return acked_; }
  bool settled() const { return acked_ && owed_ == 0; }
  int owed() const { return owed_; }

 private:
  int owed_ = 0;
  bool acked_ = false;
};
