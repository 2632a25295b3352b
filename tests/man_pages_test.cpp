// The manual pages against the program: every command, option,
// configuration keyword, rule word and default the program knows has its
// item in its page, and every item names something the program knows.
//
// An item is a .TP paragraph: its tag line sets the names it documents in
// bold (\fB...\fR), its body runs to the next item, paragraph or heading.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "baud_table.h"
#include "cmd_table.h"
#include "configuration.h"
#include "rule_words.h"
#include "run_program.h"

namespace {

struct man_item {
  std::vector<std::string> names;  // the tag's bold words, in order
  std::string body;                // plain text, escapes resolved
  std::vector<std::string> body_bold;
};

struct man_page {
  std::string text;  // the whole page, plain
  std::map<std::string, std::vector<man_item>> sections;  // by .SH title
};

// Text with its font changes: each character and whether it is bold.
struct styled_text {
  std::string chars;
  std::vector<bool> bold;
};

// The roff escapes the pages use, resolved; \fB turns bold on, any other
// font turns it off. A line set with .B or .BR/.BI starts in bold.
void append_roff(const std::string& line, bool starts_bold, styled_text& out) {
  bool bold = starts_bold;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') continue;
    if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      if (e == 'f' && i + 1 < line.size()) {
        bold = line[++i] == 'B';
        continue;
      }
      if (e == '(' && i + 2 < line.size()) {
        const std::string glyph = line.substr(i + 1, 2);
        i += 2;
        c = glyph == "ti" ? '~' : glyph == "aq" ? '\'' : ' ';
      } else if (e == '-' || e == 'e') {
        c = e == '-' ? '-' : '\\';
      } else {
        continue;  // \& \c and the like print nothing
      }
    }
    out.chars += c;
    out.bold.push_back(bold);
  }
}

// The bold words of styled text: runs of bold characters, cut at blanks,
// commas and '|'.
std::vector<std::string> bold_words(const styled_text& t) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i <= t.chars.size(); ++i) {
    const bool end = i == t.chars.size();
    const bool part = !end && t.bold[i] && std::string(" \t,|").find(t.chars[i]) == std::string::npos;
    if (part) {
      word += t.chars[i];
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// One text line of the page as styled text; macro lines that set fonts give
// their argument, other macro lines nothing.
styled_text styled_line(const std::string& line) {
  styled_text t;
  if (line.empty() || line[0] != '.') {
    append_roff(line, false, t);
  } else {
    const std::size_t space = line.find(' ');
    const std::string macro = line.substr(1, space == std::string::npos ? space : space - 1);
    if (space == std::string::npos) return t;
    const std::string arg = line.substr(space + 1);
    if (macro == "B" || macro == "BR" || macro == "BI")
      append_roff(arg, true, t);
    else if (macro == "I" || macro == "IR" || macro == "IB" || macro == "RB" || macro == "RI")
      append_roff(arg, false, t);
  }
  t.chars += ' ';
  t.bold.push_back(false);
  return t;
}

man_page read_page(const std::string& name) {
  std::ifstream in(std::string(MAN_DIR) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  man_page page;
  std::string section;
  man_item* item = nullptr;
  styled_text body;
  bool tag_next = false;
  auto close_item = [&] {
    if (item != nullptr) {
      item->body = body.chars;
      item->body_bold = bold_words(body);
    }
    item = nullptr;
    body = {};
  };
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".\\\"", 0) == 0) continue;  // a comment
    const styled_text t = styled_line(line);
    page.text += t.chars;
    if (tag_next) {
      tag_next = false;
      item->names = bold_words(t);
      continue;
    }
    if (line.rfind(".SH ", 0) == 0) {
      close_item();
      section = line.substr(4);
      if (section.size() >= 2 && section.front() == '"') section = section.substr(1, section.size() - 2);
    } else if (line == ".TP") {
      close_item();
      item = &page.sections[section].emplace_back();
      tag_next = true;
    } else if (line.rfind(".SS", 0) == 0 || line == ".PP") {
      close_item();
    } else if (item != nullptr) {
      body.chars += t.chars;
      body.bold.insert(body.bold.end(), t.bold.begin(), t.bold.end());
    }
  }
  close_item();
  return page;
}

bool has(const std::vector<std::string>& words, const std::string& w) {
  for (const std::string& x : words)
    if (x == w) return true;
  return false;
}

// The item of a section that documents a name, nullptr when none does.
const man_item* item_naming(const std::vector<man_item>& items, const std::string& name) {
  for (const man_item& it : items)
    if (has(it.names, name)) return &it;
  return nullptr;
}

// A table's rows: each has an item, and rows of one code share it, under
// the name of the first row with that code.
struct word_row {
  std::string name;
  int code;
};

void expect_rows_documented(const man_page& page, const std::string& section,
                            const std::vector<word_row>& rows) {
  ASSERT_TRUE(page.sections.count(section)) << "no section " << section;
  const std::vector<man_item>& items = page.sections.at(section);
  std::map<int, std::string> first_of_code;
  for (const word_row& r : rows) first_of_code.emplace(r.code, r.name);
  for (const word_row& r : rows) {
    const man_item* it = item_naming(items, r.name);
    ASSERT_NE(it, nullptr) << section << " documents no " << r.name;
    EXPECT_TRUE(has(it->names, first_of_code[r.code]))
        << r.name << " is documented apart from " << first_of_code[r.code];
  }
  // Every item names something the program knows.
  for (const man_item& it : items) {
    ASSERT_FALSE(it.names.empty()) << section << " has an item without a bold name";
    bool known = false;
    for (const word_row& r : rows) known = known || r.name == it.names.front();
    EXPECT_TRUE(known) << section << " documents " << it.names.front() << ", unknown to the program";
  }
}

// The options a --help text lists: "  --name ...".
std::set<std::string> help_options(const std::string& help) {
  std::set<std::string> options;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("  --", 0) != 0) continue;
    options.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  return options;
}

// Every option of --help has an item in OPTIONS, and every long option an
// item names is one --help lists.
void expect_options_documented(const std::string& page_name, const std::string& program) {
  const program_result help = run_program({program, "--help"}, "");
  ASSERT_EQ(help.status, 0);
  const std::set<std::string> listed = help_options(help.out);
  ASSERT_FALSE(listed.empty());
  const man_page page = read_page(page_name);
  ASSERT_TRUE(page.sections.count("OPTIONS"));
  const std::vector<man_item>& items = page.sections.at("OPTIONS");
  for (const std::string& option : listed)
    EXPECT_NE(item_naming(items, option), nullptr) << page_name << " documents no " << option;
  for (const man_item& it : items) {
    for (const std::string& name : it.names) {
      if (name.rfind("--", 0) == 0) {
        EXPECT_TRUE(listed.count(name)) << name << " is not in --help";
      }
    }
  }
}

TEST(ManPages, EveryCommandHasItsItemWithItsAliases) {
  std::vector<word_row> rows;
  for (int i = 0; i < cmd_table_size; ++i) rows.push_back({cmd_table[i].name, cmd_table[i].code});
  expect_rows_documented(read_page("zentrohost.1"), "COMMANDS", rows);
}

TEST(ManPages, ConnectListsEveryLinkRate) {
  const man_page page = read_page("zentrohost.1");
  const man_item* connect = item_naming(page.sections.at("COMMANDS"), "connect");
  ASSERT_NE(connect, nullptr);
  for (long rate : link_bauds)
    EXPECT_NE(connect->body.find(std::to_string(rate)), std::string::npos) << rate;
}

TEST(ManPages, EveryOptionOfTheHelpIsDocumented) {
  expect_options_documented("zentrohost.1", ZENTROHOST_PATH);
  expect_options_documented("zentrosim.1", ZENTROSIM_PATH);
}

// The value each keyword starts from, as its item's "Default:" gives it.
std::string yes_no(int v) { return v ? "yes" : "no"; }
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}
std::string text_or_none(const char* s) { return s[0] != '\0' ? s : "none"; }

TEST(ManPages, EveryConfigurationKeywordWithItsDefault) {
  std::vector<word_row> rows;
  for (const keyword_row& k : conf_keyword_table()) rows.push_back({k.name, k.code});
  const man_page page = read_page("zentrohost.cfg.5");
  expect_rows_documented(page, "KEYWORDS", rows);

  const conf_record& d = conf_default;
  const std::string icon{static_cast<char>(d.icon >> 8), static_cast<char>(d.icon & 0xFF)};
  const std::map<std::string, std::string> defaults = {
      {"call", d.station_call},
      {"ssid", number(d.ssid)},
      {"controlcall", text_or_none(d.control_call)},
      {"position", number(d.base_lat) + " " + number(d.base_lon)},
      {"lat", number(d.base_lat)},
      {"lon", number(d.base_lon)},
      {"altitude", number(d.altitude)},
      {"host", number(d.host_baud)},
      {"gps", number(d.gps_baud)},
      {"tnc", number(d.tnc_baud)},
      {"havegps", yes_no(d.have_gps)},
      {"widetotal", number(d.wide_total)},
      {"widemax", number(d.wide_max)},
      {"dupewin", number(d.dupe_window)},
      {"ratelimcall", number(d.call_rate_limit)},
      {"relaydrop", yes_no(d.relay_drop)},
      {"nsr", yes_no(d.nsr)},
      {"nonaprs", d.nonaprs ? "pass" : "drop"},
      {"fixvalid", yes_no(d.fix_valid)},
      {"dropmangled", yes_no(d.drop_mangled)},
      {"haltonerr", yes_no(d.halt_on_error)},
      {"log", yes_no(d.log_port)},
      {"uitrace", d.uitrace ? "on" : "off"},
      {"beacon", number(d.beacon_interval)},
      {"icon", icon},
      {"bcomment", text_or_none(d.beacon_comment)},
      {"digipath", configuration{}.digi_path_count == 0 ? "none" : "?"},
      {"substitutepath", d.subst_count == 0 ? "none" : "?"},
      {"deletepath", d.delete_count == 0 ? "none" : "?"},
  };
  for (const man_item& it : page.sections.at("KEYWORDS")) {
    const std::string& name = it.names.front();
    ASSERT_TRUE(defaults.count(name)) << "no default known for " << name;
    const std::string said = "Default: " + defaults.at(name);
    const std::size_t at = it.body.find(said);
    EXPECT_TRUE(at != std::string::npos && std::string(".,").find(it.body[at + said.size()]) != std::string::npos)
        << name << " should say " << said;
  }
}

TEST(ManPages, TheConfigurationPageListsEveryRate) {
  const man_page page = read_page("zentrohost.cfg.5");
  for (const baud_entry* e = baud_table; e->baud != 0; ++e)
    EXPECT_TRUE(std::regex_search(page.text, std::regex("(^|[^0-9])" + std::to_string(e->baud) +
                                                        "([^0-9]|$)")))
        << e->baud;
}

TEST(ManPages, EveryRuleActionKindAndCompassPoint) {
  const man_page page = read_page("zentrohost.rul.5");
  std::vector<word_row> actions, kinds;
  for (int i = 0; i < rule_action_rows; ++i) actions.push_back({rule_actions[i].name, rule_actions[i].code});
  for (int i = 0; i < rule_keyword_rows; ++i) kinds.push_back({rule_keywords[i].name, rule_keywords[i].code});
  expect_rows_documented(page, "ACTIONS", actions);
  expect_rows_documented(page, "RULE KINDS", kinds);

  const man_item* compass = item_naming(page.sections.at("RULE KINDS"), "compass");
  ASSERT_NE(compass, nullptr);
  for (int point = 1; compass_code(compass_name(point)) == point; ++point)
    EXPECT_TRUE(has(compass->body_bold, compass_name(point))) << compass_name(point);
}

}  // namespace
