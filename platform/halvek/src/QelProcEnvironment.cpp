/*
 * Keeps environment variables to add to a child's inherited ones. Variables sit in a vector in the
 * order they were first added, and an index maps each name to its position there, so a name occurs
 * once and look-ups need no scan. Additions, merges included, go through one check of name and
 * value before the block is built as UTF-8 "name=value" strings.
 */
#include "halvek/QelProcEnvironment.h"

#include <cstring>
#include <unordered_set>

#include "kernel/text_encoding.h"

namespace {

bool IsValidName(const std::wstring& name) {
  // The explicit length 2 keeps the NUL in the set of refused characters; without it the literal
  // would end after '='.
  return !name.empty() && name.find_first_of(std::wstring(L"=\0", 2)) == std::wstring::npos;
}

}  // namespace

bool CQelProcEnvironment::AddEnvironment(const std::wstring& name, const std::wstring& value) {
  if (!IsValidName(name) || value.find(L'\0') != std::wstring::npos) return false;
  const auto [found, added] = m_positions.try_emplace(name, m_variables.size());
  if (!added) {
    // A repeated name keeps its first place and takes the new value: A=1, B=2, A=3 gives A=3, B=2.
    m_variables[found->second].second = value;
    return true;
  }
  try {
    m_variables.emplace_back(name, value);
  } catch (...) {
    m_positions.erase(found);  // as it was: a name is listed only with its variable
    throw;
  }
  return true;
}

CQelProcEnvironment& CQelProcEnvironment::operator+=(const CQelProcEnvironment& other) {
  if (&other == this) return *this;
  // Room for all of other's at once, rather than growing the index step by step.
  m_variables.reserve(m_variables.size() + other.m_variables.size());
  m_positions.reserve(m_positions.size() + other.m_positions.size());
  for (const Variable& variable : other.m_variables)
    AddEnvironment(variable.first, variable.second);
  return *this;
}

const std::vector<CQelProcEnvironment::Variable>& CQelProcEnvironment::GetVariables() const {
  return m_variables;
}

bool CQelProcEnvironment::GetValue(const std::wstring& name, std::wstring& value) const {
  const auto found = m_positions.find(name);
  if (found == m_positions.end()) return false;
  value = m_variables[found->second].second;
  return true;
}

bool CQelProcEnvironment::IsEmpty() const { return m_variables.empty(); }

std::vector<std::string> CQelProcEnvironment::BuildEnvironmentBlock(
    const char* const* inherited) const {
  std::vector<std::string> block;
  std::unordered_set<std::string> ours;
  for (const Variable& variable : m_variables) ours.insert(kernel::WideToUtf8(variable.first));
  for (const char* const* entry = inherited; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    const std::string name = equals == nullptr ? std::string(*entry) : std::string(*entry, equals);
    // An inherited entry survives unless its name was added here, so the block never holds both
    // the old and new value.
    if (ours.count(name) == 0) block.emplace_back(*entry);
  }
  for (const Variable& variable : m_variables)
    block.push_back(kernel::WideToUtf8(variable.first) + "=" + kernel::WideToUtf8(variable.second));
  return block;
}
