/*
 * Implements CQelDirHelper on top of one shared script: construction and calls record what they
 * were asked, and Exists, Create and Remove take their answers from it. The script is a
 * function-local static, so recordings from several helpers add up until a test assigns a fresh
 * script. No member touches the file system.
 */
#include "dir_helper_double.h"

#include <string>
#include <utility>

#include "halvek/QelDirHelper.h"

namespace tolvane::test {

DirHelperScript& DirHelperDouble() {
  static DirHelperScript script;
  return script;
}

}  // namespace tolvane::test

using tolvane::test::DirHelperDouble;

CQelDirHelper::CQelDirHelper(boost::filesystem::path dir, bool followLinks)
    : m_dir(std::move(dir)), m_followLinks(followLinks) {
  DirHelperDouble().constructedWith.push_back(m_dir);
  DirHelperDouble().constructedFollowLinks.push_back(m_followLinks);
}

CQelDirHelper::CQelDirHelper(const CQelDirHelper&) = default;
CQelDirHelper& CQelDirHelper::operator=(const CQelDirHelper&) = default;
CQelDirHelper::~CQelDirHelper() = default;

bool CQelDirHelper::Exists() const {
  auto& script = DirHelperDouble();
  // The counter goes up even when no answers are scripted. With {true, false}, calls 0, 1 and 2
  // answer true, false and false.
  const std::size_t call = static_cast<std::size_t>(script.existsCalls++);
  if (script.exists.empty()) return false;
  return script.exists[call < script.exists.size() ? call : script.exists.size() - 1];
}

bool CQelDirHelper::Create(bool withParents) const {
  DirHelperDouble().createCalls.push_back(withParents);
  return DirHelperDouble().createResult;
}

CQelResult<CQelFilesystemError> CQelDirHelper::Remove() const {
  ++DirHelperDouble().removeCalls;
  return {DirHelperDouble().removeError, DirHelperDouble().removeSuccess};
}

std::wstring CQelDirHelper::ToString() const {
  const std::string text = m_dir.string();
  return std::wstring(text.begin(), text.end());
}
