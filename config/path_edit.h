// Path substitutions and deletions held in the configuration record.
//
// A "substitutepath" line appends an entry to rec.path_edits and owns the
// next rec.subst_paths slot; a "deletepath" line appends an entry only.
// Entries keep file order; the counts say how many are in use. A failed line
// leaves the counts alone, so whatever it half-wrote lies beyond them.
//
//   path_edit_add         parse one path edit line's arguments into the tables
//   check_path_edit_dupe  1-based position of an entry equal to a new one, or 0
#pragma once

#include "conf_rec.h"
#include "text_parse.h"

constexpr int CONF_LINE_SIZE = 256;

// What path_edit_add returns for each fault. Three faults share -20: the
// value is part of what callers and tests have always seen.
enum path_edit_result : int {
  PE_ADDED = 0,
  PE_NULL_NAME = -1,
  PE_BAD_COMMAND = -2,
  PE_NULL_ARGS = -3,
  PE_SUBST_FULL = -4,
  PE_DELETE_FULL = -5,
  PE_NO_MATCH_INDEX = -6,
  PE_MATCH_INDEX_CHAR = -7,
  PE_MATCH_INDEX_RANGE = -8,
  PE_NO_MATCH = -9,
  PE_MATCH_SSID_CHAR = -10,
  PE_MATCH_SSID_RANGE = -11,
  PE_MATCH_TOO_LONG = -12,
  PE_NO_SUBST_INDEX = -13,
  PE_SUBST_INDEX_CHAR = -14,
  PE_SUBST_INDEX_RANGE = -15,
  PE_NO_SUBST_PATH = -16,
  PE_SUBST_SSID_CHAR = -17,
  PE_SUBST_SSID_RANGE = -18,
  PE_SUBST_TOO_LONG = -19,
  PE_SUBST_DUPLICATE = -20,
  PE_SUBST_PAST_PATH = -20,
  PE_DELETE_DUPLICATE = -20,
  PE_NO_DELETE_INDEX = -21,
  PE_DELETE_INDEX_CHAR = -22,
  PE_DELETE_INDEX_RANGE = -23,
};

// code is KW_SUBSTITUTEPATH or KW_DELETEPATH; args is the line after the
// keyword, in the buffer line.comment points into. 0 when the entry was
// added, else a negative code after a message.
int path_edit_add(conf_record& rec, const source_line& line, int code, const char* cmd_name,
                  char* args);
int check_path_edit_dupe(const conf_record& rec, const path_edit* poe);
