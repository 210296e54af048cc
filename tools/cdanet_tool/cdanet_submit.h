// cdanet submit: the reference writer of the practice side of the file hand-off. See submitUsage.
#pragma once

#include <string>
#include <vector>

namespace cdanet_tool {

// Exit status of submit.
constexpr int kSubmitAccepted = 0;  // the answer's result code is 0
constexpr int kSubmitRefused = 1;   // an answer with another result code
constexpr int kSubmitError = 2;     // its own errors: usage, files
constexpr int kSubmitTimedOut = 3;  // no answer within the time-out

extern const char kSubmitUsage[];

// Runs "submit" with the arguments after it.
int runSubmit(const std::vector<std::string>& args);

}  // namespace cdanet_tool
