// The question a firmware update asks when the port's journal (journal.h)
// says an update of the same file stopped in the middle of its records.
//
//   fingerprint_text  a file's fingerprint as the journal keeps it
//   ask_yes           one answer line: yes (the default, end of input too)
//                     or no; a Ctrl-C sets *stopped and marks the link
//   offer_resume      the record to resume from, or 0 to start over (said why
//                     when there is a journal that does not fit)
#pragma once

#include <cstdint>
#include <string>

#include "connection.h"

std::string fingerprint_text(std::uint64_t fingerprint);
bool ask_yes(connection& c, const char* question, bool* stopped);
unsigned offer_resume(connection& c, const char* port, const std::string& hash, unsigned total,
                      bool* stopped);
