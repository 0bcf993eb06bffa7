// The result codes of every domain and their texts: each code lies in its
// own domain's range, no two domains share a code, and each code has a
// text of its own, through its domain's text function and through the
// dispatchers that reach it (storage::errorText, journalErrorText and the
// editor's failureText).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/results.h"
#include "editor/engines.h"
#include "editor/state.h"
#include "journal/journal.h"
#include "storage/devices.h"
#include "storage/file_copy.h"
#include "storage/files.h"
#include "support/editor_rig.h"
#include "support/journal_home.h"

namespace tavo::editor {
namespace {

using test::EditorRig;
using test::JournalHome;

struct Domain {
  const char* name;
  int first;  // the domain's first code; its codes run down from there
  int range;
  int last;  // the domain's last code
  std::vector<int> codes;
  std::function<std::string(int)> text;
};

// The journal's texts name the settings' directory.
std::vector<Domain> domains(const journal::Settings& settings = {}) {
  namespace s = storage;
  namespace j = journal;
  auto journalText = [settings](int code) { return j::journalErrorText(code, settings); };
  return {
      {"files",
       base::RESULT_FILES,
       base::RESULT_RANGE,
       s::FILE_RESULT_LAST,
       {s::NOT_REGULAR_FILE, s::IS_DIRECTORY, s::IS_FIFO, s::IS_DEVICE, s::IS_SOCKET,
        s::DANGLING_LINK},
       s::errorText},
      {"outputs",
       base::RESULT_OUTPUTS,
       base::RESULT_RANGE,
       s::OUTPUT_RESULT_LAST,
       {s::OUTPUT_COMMAND_FAILED, s::OUTPUT_STOPPED, s::OUTPUT_NO_DEVICE},
       s::outputResultText},
      {"copy",
       base::RESULT_COPY,
       base::RESULT_RANGE,
       s::COPY_RESULT_LAST,
       {s::COPY_STOPPED, s::COPY_SAME_FILE, s::COPY_NO_BUFFER},
       s::copyResultText},
      {"engines",
       base::RESULT_ENGINES,
       base::RESULT_RANGE,
       EDIT_RESULT_LAST,
       {EDIT_STOPPED, EDIT_BAD_LENGTH, EDIT_READ_ONLY, EDIT_SAME_FILE, EDIT_NO_BUFFER},
       engineResultText},
      {"journal",
       base::RESULT_JOURNAL,
       base::RESULT_RANGE,
       j::JOURNAL_RESULT_LAST,
       {j::JOURNAL_NONE, j::JOURNAL_TRUNCATED, j::JOURNAL_GARBAGE, j::JOURNAL_REPLACED,
        j::JOURNAL_EXISTS, j::JOURNAL_BUSY},
       journalText},
      {"journal place",
       base::RESULT_JOURNAL_PLACE,
       base::RESULT_JOURNAL_PLACE_RANGE,
       0,  // not a run of codes: one for each error number
       {j::journalNoPlace(ENOSPC), j::journalNoPlace(EIO), j::journalNoPlace(EACCES),
        j::journalNoPlace(EPERM), j::journalNoPlace(EROFS), j::journalNoPlace(ENOENT)},
       journalText},
  };
}

// The texts a code gets when its text function does not know it: the
// system's "Unknown error ..." and the domains' "unknown ... result ...".
bool isFallback(const std::string& text) {
  return text.starts_with("Unknown error") ||
         (text.starts_with("unknown ") && text.find(" result") != std::string::npos);
}

// Two codes that tell the user the same thing: another edit of the file
// is not finished, whether its journal is merely in the way or held by a
// running program.
bool sharesText(int a, int b) {
  auto pair = [&](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
  return pair(journal::JOURNAL_EXISTS, journal::JOURNAL_BUSY);
}

TEST(ResultTexts, EveryCodeLiesInItsOwnDomainAndNoOther) {
  std::set<int> seen;
  for (const Domain& d : domains()) {
    SCOPED_TRACE(d.name);
    ASSERT_FALSE(d.codes.empty());
    if (d.last != 0) {
      // The table names every code from the first down to the last.
      std::vector<int> run;
      for (int code = d.first - 1; code >= d.last; --code) run.push_back(code);
      EXPECT_EQ(d.codes, run);
    }
    for (int code : d.codes) {
      EXPECT_LT(code, 0) << code;
      EXPECT_TRUE(base::inDomain(code, d.first, d.range)) << code;
      for (const Domain& other : domains()) {
        if (other.first == d.first) continue;
        EXPECT_FALSE(base::inDomain(code, other.first, other.range))
            << code << " is also in " << other.name;
      }
      EXPECT_TRUE(seen.insert(code).second) << code << " is named twice";
    }
  }
  // The journal's "no place" codes carry their error number.
  for (int err : {ENOSPC, EIO, EACCES, EPERM, EROFS, ENOENT}) {
    EXPECT_TRUE(journal::isJournalNoPlace(journal::journalNoPlace(err))) << err;
    EXPECT_EQ(journal::journalNoPlaceReason(journal::journalNoPlace(err)), err);
  }
}

TEST(ResultTexts, EveryCodeHasATextOfItsOwn) {
  // The editor's state, holding the journal's settings its texts name.
  EditorRig rig;
  const journal::Settings settings = rig.journalHome.settings();
  std::map<std::string, int> texts;
  for (const Domain& d : domains(settings)) {
    SCOPED_TRACE(d.name);
    for (int code : d.codes) {
      const std::string text = d.text(code);
      EXPECT_FALSE(text.empty()) << code;
      EXPECT_FALSE(isFallback(text)) << code << ": " << text;
      auto [at, added] = texts.emplace(text, code);
      if (!added) {
        EXPECT_TRUE(sharesText(at->second, code))
            << code << " and " << at->second << " both read \"" << text << "\"";
      }
      // The editor's failure text reaches every domain.
      EXPECT_EQ(failureText(code), text) << code;
    }
    // A code past the domain's last is not one of its own: the text
    // function says so, as the checks above would see.
    if (d.last != 0) {
      EXPECT_TRUE(isFallback(d.text(d.last - 1))) << d.text(d.last - 1);
    }
  }
  EXPECT_EQ(journal::journalErrorText(journal::JOURNAL_BUSY, settings),
            journal::journalErrorText(journal::JOURNAL_EXISTS, settings));
}

TEST(ResultTexts, TheDispatchersGiveEachDomainsOwnText) {
  EditorRig rig;
  const journal::Settings settings = rig.journalHome.settings();
  for (const Domain& d : domains(settings)) {
    SCOPED_TRACE(d.name);
    const bool storageCode = d.first == base::RESULT_FILES || d.first == base::RESULT_OUTPUTS ||
                             d.first == base::RESULT_COPY;
    for (int code : d.codes) {
      if (storageCode) {
        EXPECT_EQ(storage::errorText(code), d.text(code)) << code;
        EXPECT_EQ(journal::journalErrorText(code, settings), d.text(code)) << code;
      }
    }
  }
  // Error numbers keep the system's text all the way up.
  for (int err : {ENOENT, EACCES, ENOSPC, EIO}) {
    EXPECT_EQ(storage::errorText(err), std::strerror(err));
    EXPECT_EQ(journal::journalErrorText(err, settings), std::strerror(err));
    EXPECT_EQ(failureText(err), std::strerror(err));
  }
}

TEST(ResultTexts, EachFileCodeSaysWhatThePathIs) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {storage::NOT_REGULAR_FILE, "is not a regular file"},
      {storage::IS_DIRECTORY, "is a directory"},
      {storage::IS_FIFO, "is a FIFO"},
      {storage::IS_DEVICE, "is a device"},
      {storage::IS_SOCKET, "is a socket"},
      {storage::DANGLING_LINK, "is a link that leads nowhere"},
  };
  std::vector<int> named;
  for (const Case& c : cases) {
    EXPECT_EQ(storage::errorText(c.code), c.text) << c.code;
    named.push_back(c.code);
  }
  EXPECT_EQ(named, domains()[0].codes) << "every file code is in the table";
}

TEST(ResultTexts, NoPlaceForTheJournalNamesTheDirectoryAndTheReason) {
  JournalHome home;
  for (int err : {ENOSPC, EIO, EACCES, EROFS, ENOENT}) {
    const std::string text =
        journal::journalErrorText(journal::journalNoPlace(err), home.settings());
    EXPECT_TRUE(text.starts_with("No edit journal can be kept in " + home.journals() + " ("))
        << text;
    EXPECT_TRUE(text.ends_with(std::string("(") + std::strerror(err) + ")")) << text;
  }
  EXPECT_TRUE(journal::journalErrorText(journal::journalNoPlace(EPERM), home.settings())
                  .ends_with("(not a private directory of your own)"));
}

}  // namespace
}  // namespace tavo::editor
