// The heads webcgi's reply writers put before a text and a JSON body.
#pragma once
#include <string>

inline const std::string kText = "Content-type: text/plain\r\n\r\n";
inline const std::string kJson = "Content-type: application/json\r\n\r\n";
