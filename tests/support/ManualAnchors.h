#pragma once
// The places a link can lead to in the manual: the values of its id and name
// attributes.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

inline std::set<std::string> ManualAnchors(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string html = text.str();
  std::set<std::string> anchors;
  static const std::regex Attribute(R"re(\s(?:id|name)\s*=\s*["']([^"']*)["'])re");
  for (std::sregex_iterator it(html.begin(), html.end(), Attribute), end; it != end; ++it) anchors.insert((*it)[1]);
  return anchors;
}

// The part of a link after "#", or "" when it has none.
inline std::string Fragment(const std::string& link) {
  const std::size_t hash = link.find('#');
  return hash == std::string::npos ? std::string() : link.substr(hash + 1);
}
