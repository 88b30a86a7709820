#pragma once
// The parser plan: every decision of the generated parser, made once, from
// the grammar model. The writer prints it, the interpreter runs it, and the
// analysis, the diagrams and the language services read it; none of them
// decides any of these things again.
//
// - per token: the token the generated code names (two declarations of one
//   name are one token to the generated code, and so to everything that
//   reads the plan: CodeOf);
// - per production: the FIRST list the generated code collects for it, in
//   its order, and the highest node variable its function uses;
// - per alternative of a case statement: its case label, as the writer lists
//   it, duplicates included;
// - per group: a case statement or written in place, how many case
//   statements are open around and in it, and its else branch;
// - per element: scan.MatchScan(t), scan.Scan, or a call into a node variable.
//
// Building the plan also runs the grammar checks that the generated code
// needs (left recursion, ambiguity, names that name nothing, case statements
// nested too deeply): Build answers whether a parser can be written.
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "Exception.h"
#include "Grammar.h"

// A failure of the grammar checks: left recursion or ambiguity.
class CodeGenException : public Exception {
public:
  using Exception::Exception;
};
class CodeGenSemanticException : public CodeGenException {
public:
  using CodeGenException::CodeGenException;
  // Left recursion: true until the call that closes the cycle is noted.
  bool Cycle = false;
  // Ambiguity: the production the check names, the token met twice, and the
  // call whose FIRST set brought it in again.
  struct TAmbiguity {
    std::string Production;
    std::int32_t Token = -1;
    TRange Call;
  } Ambiguity;
};

class TParserPlan {
public:
  // The generated code keeps a flag per open case alternative, for this many.
  static constexpr std::int32_t CaseNestingLimit = 257;

  // What an element does in the generated code.
  enum TAction : std::int32_t {
    ActionGroup = 0,   // a group: its alternatives are written where it stands
    ActionMatch = -1,  // scan.MatchScan(t): the token is tested and consumed
    ActionScan = -2,   // scan.Scan: the enclosing label has tested it
    ActionNone = -3,   // a name that names nothing
    // > 0: a call; the number of the node variable it assigns.
  };

  // How a group ends in the generated code.
  enum class TElse : std::uint8_t {
    InPlace,  // no case statement
    Match,    // else scan.Match(<the first alternative's label>)
    None,     // "?" and "+": no else branch
    Break,    // "*": else break, out of the loop
  };

  explicit TParserPlan(const TGrammar& grammar);
  TParserPlan(const TParserPlan&) = delete;
  TParserPlan& operator=(const TParserPlan&) = delete;

  // Makes the whole plan. False when the generated parser cannot be written
  // (see Failure); when the checks failed, the plan holds everything but
  // the FIRST lists and the labels. Raises only what memory and the stack
  // raise.
  bool Build();
  // The failure that stops the compilation, as the compiler reports it:
  // first that of the checks, which run before any code is written, then
  // the first fault met while writing, in the order of the text, with a
  // "Semantic error - " for each case alternative it is met in. Raise it
  // only when Build answered false.
  [[noreturn]] void RaiseFailure() const;
  bool ChecksFailed() const { return Failure == TFailure::Checks; }
  // Where writing meets its fault, when it does: the text is written up to
  // there (before an alternative's label, after its label and "begin", or
  // at an element), and then the failure is raised.
  enum class TStop : std::uint8_t { None, BeforeLabel, AfterBegin, AtElement };
  TStop StopKind = TStop::None;
  std::int32_t StopIndex = -1;  // the sequence, or the element
  // Why Build answered false.
  enum class TFailure : std::uint8_t {
    None,
    Undefined,         // a name or literal names nothing
    Checks,            // left recursion, ambiguity, an undeclared literal at a first position
    LabelDuplicate,    // a label merges a production's FIRST list that holds one of its tokens
    CaseNesting,       // more than CaseNestingLimit case statements open at once
  };
  TFailure Failure = TFailure::None;
  bool Complete() const { return Failure == TFailure::None && LabelsMade; }
  // Whether the labels were made: the checks passed, whatever came after.
  bool HasLabels() const { return LabelsMade; }

  const TGrammar& Grammar;

  // The token the generated code names for token t: the first declaration of its name.
  std::int32_t CodeOf(std::int32_t token) const { return TokenCode[Ix(token)]; }
  std::string_view NameOf(std::int32_t token) const { return Grammar.Tokens[Ix(token)].Name; }

  // The case label of an alternative of a case statement, in the writer's
  // order, as tokens the generated code names (CodeOf), duplicates
  // included; empty for any other sequence.
  std::span<const std::int32_t> Label(std::int32_t sequence) const {
    return {LabelPool.data() + LabelStart[Ix(sequence)], LabelPool.data() + LabelStart[Ix(sequence) + 1]};
  }
  // The tokens a label lists more than once, in the order of their second mention.
  std::vector<std::int32_t> LabelDuplicates(std::int32_t sequence) const;
  // The FIRST list the generated code collects for a production (empty
  // until Build succeeded), as declared tokens.
  std::span<const std::int32_t> First(std::int32_t production) const;

  bool WritesCase(std::int32_t group) const { return Grammar.Groups[Ix(group)].WritesCase(); }
  TElse ElseOf(std::int32_t group) const;
  // The case statements open around and in a group (its own included).
  std::int32_t CaseDepth(std::int32_t group) const { return GroupDepth[Ix(group)]; }

  std::int32_t Action(std::int32_t element) const { return Actions[Ix(element)]; }
  bool ScansOnly(std::int32_t element) const { return Actions[Ix(element)] == ActionScan; }
  // For a call: its node variable, from 1.
  std::int32_t NodeVariable(std::int32_t element) const { return std::max(Actions[Ix(element)], 0); }
  // The highest node variable a production's function uses (0 for none).
  std::int32_t NodesUsed(std::int32_t production) const { return MaxNode[Ix(production)]; }

  static std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }

private:
  struct TSpan {
    std::uint32_t Begin = 0;
    std::uint32_t Size = 0;
  };
  struct TCollector {
    std::vector<std::int32_t>* List = nullptr;
    std::int32_t Production = -1;  // whose FIRST list it collects, or -1 for a label
    std::uint64_t Stamp = 0;
    std::size_t Marked = 0;
    bool Tolerant = false;  // a merge keeps a token met twice, and a name that names nothing is passed
    bool MetTwice = false;  // a tolerant merge met a token the list held
  };

  void MakeTokenCodes();
  void MakeActions();
  bool CheckCaseNesting();
  void Check();
  void ComputeFirst(std::int32_t production);
  void Collect(std::int32_t sequence, TCollector& into, bool entering);
  void Merge(TCollector& into, std::int32_t production, TRange call);
  std::span<const std::int32_t> Collected(std::int32_t production) const;
  void MakeLabels();
  void WriteFailureOfSequence(std::int32_t sequence, std::int32_t depth);
  void WriteFailureOfGroup(std::int32_t group, std::int32_t depth);

  std::exception_ptr Raised;  // the failure RaiseFailure raises
  bool Checking = false;
  bool WritingFails = false;  // a written label merges a token twice, or a case statement nests too deeply
  // The productions whose FIRST list is being collected, innermost last.
  std::vector<std::pair<std::int32_t, const std::vector<std::int32_t>*>> InProgress;

  std::vector<std::int32_t> TokenCode;
  std::vector<std::int32_t> Actions;  // per element: TAction or a node variable
  std::vector<std::int32_t> MaxNode;  // per production
  std::vector<std::int32_t> GroupDepth;

  // FIRST lists: production p's are FirstPool[First[p].Begin, + Size).
  std::vector<std::int32_t> FirstPool;
  std::vector<TSpan> FirstSpan;
  std::vector<std::uint32_t> Visited;  // the check that last entered each production
  std::uint32_t CheckStamp = 0;
  std::vector<std::unique_ptr<std::vector<std::int32_t>>> Scratch;  // one list per depth of ComputeFirst
  std::vector<std::uint64_t> Marks;                 // per token: the stamp of the collector that holds it
  std::uint64_t MarkOwner = 0, NextStamp = 0;

  // Labels: sequence s's tokens are LabelPool[LabelStart[s], LabelStart[s + 1]).
  std::vector<std::int32_t> LabelPool;
  std::vector<std::uint32_t> LabelStart;
  bool LabelsMade = false;
};
