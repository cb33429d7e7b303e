#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "halvek/QelExport.h"

/// The environment variables a process is to get, in the order they were first added. Names are
/// case-sensitive, as the process environment is: "Path" and "PATH" are two variables. Adding,
/// merging and looking up take time in proportion to the variables added, not to those held.
class HALVEK_API CQelProcEnvironment {
 public:
  using Variable = std::pair<std::wstring, std::wstring>;  ///< name, value

  CQelProcEnvironment() = default;
  /// Copy construction and assignment.
  ///@{
  CQelProcEnvironment(const CQelProcEnvironment&) = default;
  CQelProcEnvironment& operator=(const CQelProcEnvironment&) = default;
  ///@}
  virtual ~CQelProcEnvironment() = default;

  /// Adds the variable, or gives a variable of that name the new value in its old place. A name
  /// that is empty or holds '=' or a NUL, or a value that holds a NUL, could not stand in an
  /// environment: it is refused (false) and nothing changes.
  bool AddEnvironment(const std::wstring& name, const std::wstring& value);

  /// Adds every variable of `other`, in its order; where both hold a name, other's value wins.
  CQelProcEnvironment& operator+=(const CQelProcEnvironment& other);

  /// The variables, in the order they were first added.
  const std::vector<Variable>& GetVariables() const;
  /// True, with the value, when the variable is set.
  bool GetValue(const std::wstring& name, std::wstring& value) const;
  /// True when no variable is set.
  bool IsEmpty() const;

  /// A process's environment, as "NAME=VALUE" entries in UTF-8: the entries of `inherited` (a
  /// null-terminated list such as environ, or null for none) whose names are not set here, in
  /// their order, then these variables in theirs. For execve, pass each entry's c_str() and a
  /// terminating null.
  std::vector<std::string> BuildEnvironmentBlock(const char* const* inherited) const;

 private:
  std::vector<Variable> m_variables;
  std::unordered_map<std::wstring, std::size_t> m_positions;  ///< name -> its place in m_variables
};
