// Masks the secrets that travel in a SOAP exchange before its bytes reach the log or a dump file:
// the values of Authorization and Proxy-Authorization headers and the content of UsernameToken
// Password elements. Each secret byte becomes '*', so lengths and offsets stay as they were.
#pragma once

#include <string>

std::string maskSecrets(const std::string& bytes);
