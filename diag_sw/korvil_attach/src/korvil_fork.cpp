/*
 * Holds ring growth across a fork: the parent releases it, while the child forgets its inherited
 * writer and handover state.
 */
#include "korvil_fork.h"

#include <pthread.h>

#include <mutex>

#include "korvil/korvil_handover.h"
#include "korvil_ring.h"

namespace korvil_attach::detail {
namespace {

void Prepare() { HoldGrowth(); }
void InParent() { ReleaseGrowth(); }
void InChild() {
  ForgetWriterInChild();
  korvil_handover_forget_in_child();
}

}  // namespace

void InstallForkHandlers() {
  // Registrations with pthread_atfork add up, so a second one would run each handler twice per
  // fork.
  static std::once_flag installed;
  std::call_once(installed, [] { pthread_atfork(Prepare, InParent, InChild); });
}

}  // namespace korvil_attach::detail
