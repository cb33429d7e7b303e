/*
 * Checks how the per-user application data directory is chosen from XDG_DATA_HOME, then HOME, then
 * the password database, with both variables set anew for each table row.
 */
#include "halvek/QelCmnPathInfo.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "test_support/scratch.h"

namespace {

using tolvane::test::ScopedEnv;

// Empty when the password database has no entry for the user, which would make the fallback rows
// expect "/.local/share".
std::string PasswordHome() {
  const passwd* entry = getpwuid(getuid());
  return entry ? entry->pw_dir : "";
}

TEST(CmnPathInfo, ApplicationDataDirectory) {
  const std::string passwordHome = PasswordHome();
  const struct {
    const char* xdgDataHome;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/srv/data", "/home/u", "/srv/data"},
      {"relative/data", "/home/u", "/home/u/.local/share"},  // a relative value is ignored
      {"", "/home/u", "/home/u/.local/share"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {nullptr, nullptr, passwordHome + "/.local/share"},
      {nullptr, "not/absolute", passwordHome + "/.local/share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdgDataHome ? c.xdgDataHome : "(unset)") + " / " +
                 (c.home ? c.home : "(unset)"));
    // Both variables hold for one row only, until the guards go out of scope; a null in the table
    // stands for unset.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
    ScopedEnv home("HOME", c.home);
    const boost::filesystem::path dir = CQelCmnPathInfo::GetUserAppDir(QEL_WORKSPACE_USER_APPDATA);
    EXPECT_EQ(dir.string(), c.expected);
    EXPECT_TRUE(dir.is_absolute());
  }
}

}  // namespace
