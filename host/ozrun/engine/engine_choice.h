// Which engine runs the programs: --engine NAME, else OZRUN_ENGINE, else
// ptrace.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/engine.h"

namespace ozrun {

enum class EngineKind { PTRACE, KVM };

// The engine named by the option (when given) or the environment; a usage
// error message otherwise.
struct EngineChoice {
  std::optional<EngineKind> kind;
  std::string error;
};
EngineChoice choose_engine(const std::optional<std::string>& option);

std::unique_ptr<Engine> make_engine(EngineKind kind);

}  // namespace ozrun
