// Where the ambiguity check's duplicate comes from (LocateAmbiguity).
#include "Analysis.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "Stack.h"
#include "TokenSets.h"

using namespace analysis;

namespace {

// The ambiguity check's walk (CollectFirst) over a production's FIRST
// positions, looking for the second time it meets one token.
class TAmbiguityWalk {
public:
  // The token is what the two walks to a FIRST position must both end at. Active gets one flag per
  // production, all clear.
  TAmbiguityWalk(const TGrammar& grammar, std::int32_t token) : G(grammar), Token(token), Active(grammar.Productions.size(), 0) {}

  // First and Second hold the element indices from the production's body down to each occurrence.
  // Their first difference, k, is where the two ways part. On failure where and whereProduction
  // keep their old values.
  bool Run(std::int32_t production, TRange& where, std::int32_t& whereProduction) {
    Active[Ix(production)] = 1;
    Sequence(G.BodyOf(G.Productions[Ix(production)]));
    if (!Found) return false;
    // Where the two paths part.
    std::size_t k = 0;
    while (k < First.size() && k < Second.size() && First[k] == Second[k]) ++k;
    if (k >= First.size() || k >= Second.size()) return false;
    const TElement& a = G.Elements[Ix(First[k])];
    const TElement& b = G.Elements[Ix(Second[k])];
    const TElement* at;
    // In ( A | A ) the paths are [group, A1] and [group, A2]. They part at k = 1 in different
    // sequences, so the enclosing group is the place. In ( A )? A they part at k = 0 within one
    // sequence, and the optional group is named.
    if (k > 0 && G.Elements[Ix(First[k - 1])].IsGroup() && SequenceOf(First[k]) != SequenceOf(Second[k]))
      at = &G.Elements[Ix(First[k - 1])];
    else
      at = a.IsGroup() ? &a : &b;
    where = at->Range;
    // The place can lie in a production called on the way, so the result may differ from the
    // production Run started with.
    whereProduction = G.Sequences[Ix(SequenceOf(static_cast<std::int32_t>(at - G.Elements.data())))].Production;
    return true;
  }

private:
  std::int32_t SequenceOf(std::int32_t element) const {
    // Sequences hold their elements contiguously; find the one that holds it.
    for (const auto& [e, s] : Owners)
      if (e == element) return s;
    return -1;
  }

  void Sequence(const TSequence& s) {
    CheckStack();
    const auto si = static_cast<std::int32_t>(&s - G.Sequences.data());
    // Steps counts elements over the whole walk, since productions are walked again on later calls
    // and the number of paths can explode. At the limit the walk ends without a second path.
    for (std::int32_t i = 0; i < s.ElementCount && !Found && Steps < 1000000; ++i, ++Steps) {
      const std::int32_t ei = s.FirstElement + i;
      const TElement& e = G.Elements[Ix(ei)];
      Path.push_back(ei);
      Owners.emplace_back(ei, si);
      if (e.Token == Token && e.IsToken()) {
        if (First.empty()) {
          First = Path;
        } else {
          Second = Path;
          Found = true;
        }
      } else if (e.IsCall() && !Active[Ix(e.Production)]) {
        Active[Ix(e.Production)] = 1;
        Sequence(G.BodyOf(G.Productions[Ix(e.Production)]));
        // Cleared again so that a second call of the same production is walked too: in ( X )? X
        // both occurrences lie inside X. The flag only stops a production from entering itself.
        Active[Ix(e.Production)] = 0;
      } else if (e.IsGroup()) {
        const TGroup& group = G.Groups[Ix(e.Group)];
        for (std::int32_t a = 0; a < group.AlternativeCount && !Found; ++a) Sequence(G.Alternative(group, a));
      }
      if (!Found) Path.pop_back();
      if (StopsLabel(G, e)) break;
    }
  }

  const TGrammar& G;
  std::int32_t Token;
  std::vector<std::uint8_t> Active;
  std::vector<std::int32_t> Path, First, Second;
  // Entries stay after their element leaves Path, so SequenceOf still finds the elements of both
  // saved paths.
  std::vector<std::pair<std::int32_t, std::int32_t>> Owners;
  bool Found = false;
  std::size_t Steps = 0;
};

}  // namespace

bool LocateAmbiguity(const TGrammar& grammar, std::int32_t production, std::int32_t token, TRange& where,
                     std::int32_t& whereProduction) {
  if (production < 0 || static_cast<std::size_t>(production) >= grammar.Productions.size() || token < 0) return false;
  return TAmbiguityWalk(grammar, token).Run(production, where, whereProduction);
}
