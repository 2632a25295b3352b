// One line typed by the operator during a firmware update (the Enter after
// the warning, the answer to the resume question), read whole: a line
// longer than the buffer is consumed to its end, so its tail is not read
// later as a command. A Ctrl-C meanwhile stops the update: the link is
// marked interrupted.
//
//   operator_line       how the read ended
//   read_operator_line  one line into buf (its first size - 1 characters)
#pragma once

#include <cstddef>

#include "connection.h"

enum class operator_line { answered, end_of_input, stopped };

operator_line read_operator_line(connection& c, char* buf, std::size_t size);
