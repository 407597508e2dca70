// console/commands.h: the command loop.
#pragma once

namespace velmor {

[[noreturn]] void cmdloop();

}  // namespace velmor
