/*
 * Turns an exact engine name, from the option first and the environment second, into a kind and
 * then into the engine object, and names the source of a bad name in the error.
 */
#include "engine/engine_choice.h"

#include <cstdlib>

#include "engine/kvm_engine.h"
#include "engine/tracee.h"

namespace ozrun {
namespace {

std::optional<EngineKind> kind_named(const std::string& name) {
  if (name == "ptrace") return EngineKind::PTRACE;
  if (name == "kvm") return EngineKind::KVM;
  return std::nullopt;
}

}  // namespace

EngineChoice choose_engine(const std::optional<std::string>& option) {
  if (option) {
    if (auto kind = kind_named(*option)) return {kind, ""};
    return {std::nullopt, "--engine " + *option + ": give ptrace or kvm"};
  }
  const char* env = std::getenv("OZRUN_ENGINE");
  // An empty variable counts as unset and gives ptrace, while an empty option is refused above.
  if (!env || !*env) return {EngineKind::PTRACE, ""};
  if (auto kind = kind_named(env)) return {kind, ""};
  return {std::nullopt, std::string("OZRUN_ENGINE=") + env + ": give ptrace or kvm"};
}

std::unique_ptr<Engine> make_engine(EngineKind kind) {
  if (kind == EngineKind::KVM) return std::make_unique<KvmEngine>();
  return std::make_unique<Tracee>();
}

}  // namespace ozrun
