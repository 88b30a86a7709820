#pragma once
// The places and example inputs the warnings need beyond the facts: where a
// token that can follow a group comes from, and a shortest input that
// reaches a decision of the generated parser and goes on with one of a
// list of tokens.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Diagnostic.h"
#include "Grammar.h"
#include "GrammarFacts.h"

// The most tokens an example input may have.
constexpr std::size_t ExampleLimit = 60;

// What the warnings need beyond the facts: the sequence of every element,
// the calls of every production, and, made only when a conflict needs an
// example, the shortest input of every production and the shortest way from
// the start of the first production to each of them.
class TPlaces {
public:
  TPlaces(const TGrammar& grammar, const TGrammarFacts& facts);
  ~TPlaces();
  TPlaces(const TPlaces&) = delete;
  TPlaces& operator=(const TPlaces&) = delete;

  // Where the token comes from that can follow the group: the element that
  // starts with it, or the loop that goes round again.
  bool FollowSource(std::int32_t group, std::int32_t t, TNote& note) const;
  // A shortest input that leads from the start of the first production to
  // the element, and a token of the list that can come next there (see
  // Places.cpp). False when there is none.
  bool PathTo(std::int32_t element, TTokenSet tokens, std::vector<std::string>& out, std::int32_t& token);

private:
  class TImpl;
  std::unique_ptr<TImpl> Impl;
};
