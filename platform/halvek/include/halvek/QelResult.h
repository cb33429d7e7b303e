// A result that carries its value on failure too: callers test the flag before they trust the
// value, and a failed result may still say what failed (the element, the object at hand).
#pragma once

#include <utility>

template <typename T>
class CQelResult {
 public:
  CQelResult(T value, bool success) : m_success(success), m_value(std::move(value)) {}
  /// Copy construction and assignment.
  ///@{
  CQelResult(const CQelResult&) = default;
  CQelResult& operator=(const CQelResult&) = default;
  ///@}
  virtual ~CQelResult() = default;

  bool IsSuccess() const { return m_success; }
  const T& GetValue() const { return m_value; }
  T& GetValue() { return m_value; }

 private:
  bool m_success;
  T m_value;
};
