/// @file
/// A result that carries its value on failure too: callers test the flag before they trust the
/// value, and a failed result may still say what failed (the element, the object at hand).
#pragma once

#include <utility>

template <typename T>
/// A value with a success flag; the value is there on failure too.
class CQelResult {
 public:
  /// The value and whether it is a success.
  CQelResult(T value, bool success) : m_success(success), m_value(std::move(value)) {}
  /// Copy construction and assignment.
  ///@{
  CQelResult(const CQelResult&) = default;
  CQelResult& operator=(const CQelResult&) = default;
  ///@}
  virtual ~CQelResult() = default;

  /// Whether the operation succeeded: test it before trusting the value.
  bool IsSuccess() const { return m_success; }
  /// The value, also of a failed result.
  const T& GetValue() const { return m_value; }
  /// The value, to take or change.
  T& GetValue() { return m_value; }

 private:
  bool m_success;
  T m_value;
};
