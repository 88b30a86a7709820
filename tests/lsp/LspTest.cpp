// The language server in-process: the framing reader, positions, bad
// messages, and whole sessions against the example grammar.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Compile.h"
#include "Manual.h"
#include "ManualAnchors.h"
#include "Positions.h"
#include "Protocol.h"
#include "Scale.h"
#include "Server.h"

using nlohmann::json;

namespace {

// Drives a language server inside the test process by feeding it framed JSON-RPC bytes and
// decoding what it writes to a string stream, after testing the frame reader and the position
// arithmetic alone. Frame puts the header, with the body's length in bytes, before a body. TClient
// sends through it; its Take flushes the server and decodes the new output, Request picks out the
// reply with its id, and the remaining messages wait for Diagnostics. A session must start with
// Initialize, then open a document before asking about it. Lines and characters count from zero,
// so the expected numbers depend on the exact grammar text.
std::string Frame(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

// ---------------------------------------------------------------- reader

struct TReaderCase {
  const char* Name;
  // Each chunk is fed by itself and the reader is drained after it, so the places where the
  // strings are cut are part of the case: headers, line ends and bodies can all be split between
  // two chunks.
  std::vector<std::string> Chunks;
  std::vector<std::pair<TFrame::TKind, std::string>> Expected;  // for messages the body; else ignored
  // What the reader must say once the chunks are used up: true when the stream stops inside a
  // frame, as with 2 bytes given of a body of 5, or a header line without the blank line that ends
  // the headers.
  bool Pending = false;
};

TEST(LspReader, SplitsTheStreamIntoFrames) {
  using K = TFrame::TKind;
  // The cases that put Frame("ok") after a bad one check recovery: the broken header gives one
  // BadHeader frame and the next message is still found. In the case of the large body, 25 and 15
  // bytes make up exactly the 40 announced, so the reader has to count skipped bytes across chunks
  // and stop right where the next header starts.
  const std::vector<TReaderCase> cases = {
      {"split headers", {"Content-Le", "ngth: 2\r", "\n\r", "\n{", "}"}, {{K::Message, "{}"}}},
      {"several in one chunk", {Frame("{\"a\":1}") + Frame("[]") + Frame("x")},
       {{K::Message, "{\"a\":1}"}, {K::Message, "[]"}, {K::Message, "x"}}},
      {"other headers and letter case", {"content-length:3\r\nContent-Type: application/vscode-jsonrpc\r\n\r\nabc"},
       {{K::Message, "abc"}}},
      {"bare line feeds", {"Content-Length: 1\n\nz"}, {{K::Message, "z"}}},
      {"length not a number", {"Content-Length: 1x\r\n\r\n" + Frame("ok")}, {{K::BadHeader, ""}, {K::Message, "ok"}}},
      {"negative length", {"Content-Length: -4\r\n\r\n" + Frame("ok")}, {{K::BadHeader, ""}, {K::Message, "ok"}}},
      {"missing length", {"X-Other: 3\r\n\r\n" + Frame("ok")}, {{K::BadHeader, ""}, {K::Message, "ok"}}},
      {"body too large is skipped", {"Content-Length: 40\r\n\r\n", std::string(25, 'x'), std::string(15, 'y') + Frame("ok")},
       {{K::TooLarge, ""}, {K::Message, "ok"}}},
      {"header without body", {"Content-Length: 5\r\n\r\nab"}, {}, true},
      {"header without end", {"Content-Length: 5\r\n"}, {}, true},
      {"body split byte by byte", {"Content-Length: 3\r\n\r\n", "a", "b", "c"}, {{K::Message, "abc"}}},
  };
  for (const TReaderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The limit is 32 bytes for a body. It is low enough for the announced length of 40 to be
    // refused, while the bodies that are to arrive as messages are well below it.
    TMessageReader reader(32);
    std::vector<TFrame> frames;
    for (const std::string& chunk : c.Chunks) {
      // Next is called until it returns false, because one chunk can complete several frames, as
      // when three messages come together, or none, as when it ends in the middle of a header.
      reader.Feed(chunk.data(), chunk.size());
      TFrame frame;
      while (reader.Next(frame)) frames.push_back(frame);
    }
    // Stops the test when the counts differ, as the loop below uses the same index for both lists.
    ASSERT_EQ(frames.size(), c.Expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].Kind, c.Expected[i].first);
      // A BadHeader or TooLarge frame has no body to compare; the empty strings beside those kinds
      // in the table are placeholders.
      if (frames[i].Kind == K::Message) {
        EXPECT_EQ(frames[i].Body, c.Expected[i].second);
      }
    }
    EXPECT_EQ(reader.Pending(), c.Pending);
  }
}

// ---------------------------------------------------------------- positions

TEST(LspPositions, CountsUtf16UnitsAndUtf8Bytes) {
  // "é" is 2 bytes and 1 unit, "😀" 4 bytes and 2 units, \xff an invalid byte (1 unit).
  const std::string text = "// \xC3\xA9\xF0\x9F\x98\x80\xFFx\r\nab\rc";
  // The same text under both encodings; true selects UTF-8 bytes as the unit of a character
  // position, false UTF-16 code units.
  const TPositions utf16(text, false), utf8(text, true);
  const std::uint32_t x = static_cast<std::uint32_t>(text.find('x'));
  // Before x stand "// " (3 units), é (1), the emoji (2) and the invalid byte (1), which makes 7
  // units. In bytes they are 3 + 2 + 4 + 1 = 10.
  EXPECT_EQ(utf16.Position(x).Character, 7u);
  EXPECT_EQ(utf8.Position(x).Character, 10u);
  EXPECT_EQ(utf16.Offset(0, 7), x);
  EXPECT_EQ(utf8.Offset(0, 10), x);
  // The emoji takes units 4 and 5, so unit 5 points at its second half. The offset goes back to
  // the first byte of the sequence and does not cut it.
  EXPECT_EQ(utf16.Offset(0, 5), text.find('\xF0'));  // inside the surrogate pair: before it
  EXPECT_EQ(utf16.Offset(0, 999), text.find('\r'));   // clamped to the line
  EXPECT_EQ(utf16.Offset(1, 1), text.find('b'));
  EXPECT_EQ(utf16.Offset(2, 0), text.find('c'));
  // A line past the last one gives the end of the text, and a negative line and character give its
  // start, so positions out of range still map to an offset within the text.
  EXPECT_EQ(utf16.Offset(99, 0), text.size());
  EXPECT_EQ(utf16.Offset(-3, -3), 0u);
  EXPECT_EQ(utf16.Position(static_cast<std::uint32_t>(text.find('c'))).Line, 2u);
}

// A long line is counted from steps along it: every position on it, on a
// step and between steps, inside a sequence too, is what counting from the
// start of the line gives.
TEST(LspPositions, ALongLineCountsAsFromItsStart) {
  // One round of the pieces is 10 bytes and 7 UTF-16 units: é 2 bytes and 1 unit, the emoji 4 and
  // 2, the invalid byte 1 and 1, x 1 and 1, and ab 2 and 2. The loop ends at 5000 bytes, after 500
  // rounds.
  const std::string pieces[] = {"\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF", "x", "ab"};
  std::string line;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;  // (end of each sequence, units up to there)
  std::uint32_t units = 0;
  for (int i = 0; line.size() < 5000; ++i) {
    const std::string& piece = pieces[i % 5];
    // "ab" is two sequences of one byte, so it is added letter by letter and each letter gets its
    // own entry in ends. The other pieces are one sequence and pass through the loop once.
    for (std::size_t k = 0; k < piece.size(); k += piece == "ab" ? 1 : piece.size()) {
      const std::size_t bytes = piece == "ab" ? 1 : piece.size();
      line += piece.substr(k, bytes);
      // A sequence of four bytes lies outside the basic plane and needs a surrogate pair, hence
      // two units; the shorter ones here, the invalid byte included, take one.
      units += bytes == 4 ? 2 : 1;
      ends.emplace_back(static_cast<std::uint32_t>(line.size()), units);
    }
  }
  const std::string text = "first\n" + line + "\nlast";
  const TPositions positions(text, false);
  // The step of 7 has no common factor with the 10 bytes of a round, so the offsets tried reach
  // every place within a round, the middle of é and of the emoji too.
  for (std::uint32_t at = 0; at <= line.size(); at += 7) {
    // Counting from the start: every sequence that begins before the offset.
    std::uint32_t expected = 0;
    // A sequence starts where the one before it ends, and it is counted whole once it starts
    // before the offset. At 14, inside the second emoji (bytes 12 to 15), the sum is 7 for the
    // first round, 1 for é and 2 for the emoji, so 10; at 0 nothing starts before the offset and
    // the sum is 0.
    for (std::size_t k = 0; k < ends.size() && (k == 0 ? 0 : ends[k - 1].first) < at; ++k) expected = ends[k].second;
    // The 6 is the length of "first\n", the offset in the whole text at which the long line
    // begins.
    const TLspPosition p = positions.Position(6 + at);
    EXPECT_EQ(p.Line, 1u);
    EXPECT_EQ(p.Character, expected) << at;
  }
}

// ---------------------------------------------------------------- server

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the line ends as they are in the file, which the byte for byte comparison of
  // generated parsers relies on. A file that cannot be opened gives an empty string and no error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A client that talks to a server in the same process, with no pause before
// the findings are published.
class TClient {
public:
  // The default options come from a static method, so they can be made before there is a client;
  // tests that need other settings start from the same method and change a field.
  explicit TClient(TServerOptions options = ZeroDelay()) : Server(Out, options) {}
  static TServerOptions ZeroDelay() {
    TServerOptions options;
    options.DiagnosticsDelay = std::chrono::milliseconds(0);
    // The base of the links expected in the tests below. It is a plain setting here: the tests
    // compare the links as text and do not open this address.
    options.Manual = "file:///manual/readme.htm";
    return options;
  }

  // Takes bytes as they are, for input that is no proper frame, such as a broken header, or a
  // message that was turned into text beforehand.
  void SendRaw(const std::string& bytes) { Server.Feed(bytes.data(), bytes.size()); }
  void Send(const json& message) { SendRaw(Frame(message.dump())); }
  void Notify(const std::string& method, json params) {
    // The message has no id, which in JSON-RPC makes it a notification: the server sends no
    // response, and what it causes, such as published diagnostics, is seen through Take or
    // Diagnostics.
    Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }
  // Everything the server wrote since the last call, once it is idle.
  std::vector<json> Take() {
    // Flush has to come before Out is read: it makes the server finish its pending work and
    // publish the diagnostics that are due, which would otherwise be missing from the text copied
    // here.
    Server.Flush();
    const std::string all = Out.str();
    // Out keeps growing, so only the part after Consumed goes to the reader; feeding it all would
    // return old messages a second time.
    Reader.Feed(all.data() + Consumed, all.size() - Consumed);
    Consumed = all.size();
    std::vector<json> messages;
    TFrame frame;
    while (Reader.Next(frame)) messages.push_back(json::parse(frame.Body));
    return messages;
  }
  // The response to a request (the other messages are kept in Others).
  json Request(const std::string& method, json params) {
    // Ids count up from 1 for each client. Tests that send a request by hand use ids far from
    // these, such as 41 or 9999, so that the replies cannot be mixed up.
    const int id = ++LastId;
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    // Stays null when no message has the id; a test that then looks up "result" or "error" in it
    // finds nothing and its comparison with an expected value fails.
    json response;
    for (json& m : Take()) {
      if (m.contains("id") && m["id"] == id)
        response = std::move(m);
      else
        Others.push_back(std::move(m));
    }
    // Diagnostics that arrived along with the reply are in Others by now, so a test can make
    // requests first and still ask for the diagnostics afterwards.
    return response;
  }
  void Initialize(bool utf8 = false, json initializationOptions = nullptr) {
    json capabilities = json::object();
    // Offers UTF-8 besides UTF-16. Without this entry the server has to settle on UTF-16, the
    // default of the protocol, and the assertion below checks the choice in both cases.
    if (utf8) capabilities["general"] = {{"positionEncodings", {"utf-8", "utf-16"}}};
    json params = {{"processId", nullptr}, {"capabilities", capabilities}};
    // Left out altogether when null, so a client without settings sends no such member and not one
    // that is null.
    if (!initializationOptions.is_null()) params["initializationOptions"] = std::move(initializationOptions);
    json r = Request("initialize", std::move(params));
    ASSERT_EQ(r["result"]["capabilities"]["positionEncoding"], utf8 ? "utf-8" : "utf-16");
    // The handshake is the request, its reply and then this notification. Tests that send the
    // initialize request themselves, to look at the reply, have to send this too.
    Notify("initialized", json::object());
  }
  // The last diagnostics published for uri among the messages taken.
  std::optional<json> Diagnostics(const std::string& uri) {
    // Messages set aside by earlier requests come first and the new ones after them, so the last
    // match in the loop below is the newest publication.
    for (json& m : Take()) Others.push_back(std::move(m));
    // No value means that nothing was published for the document, an empty array that it was
    // analysed or closed and has no findings. Tests assert that there is a value before they look
    // at the array.
    std::optional<json> last;
    for (const json& m : Others)
      if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri)
        last = m["params"]["diagnostics"];
    // Drops what has been looked at, the messages about other documents too, so that the next call
    // reports only what is published after this one.
    Others.clear();
    return last;
  }

  // Must stay declared before Server: members are built in this order and destroyed in reverse, so
  // the stream the server writes to exists for as long as the server does.
  std::ostringstream Out;
  TServer Server;
  // Messages received that were not the reply to a request, in order of arrival. Request adds to
  // them and Diagnostics empties them.
  std::vector<json> Others;

private:
  // The reader under test also decodes the server's output. It lives as long as the client, so a
  // frame that is not complete at one Take can be finished at the next.
  TMessageReader Reader;
  std::size_t Consumed = 0;
  int LastId = 0;
};

json Doc(const std::string& uri) { return {{"uri", uri}}; }
json Pos(int line, int character) { return {{"line", line}, {"character", character}}; }
json At(const std::string& uri, int line, int character) {
  return {{"textDocument", Doc(uri)}, {"position", Pos(line, character)}};
}
json Range(int l1, int c1, int l2, int c2) { return {{"start", Pos(l1, c1)}, {"end", Pos(l2, c2)}}; }

TEST(LspServer, RequestsBeforeInitializeAndExitWithoutShutdown) {
  TClient client;
  json r = client.Request("textDocument/hover", At("file:///x.grm", 0, 0));
  // -32002 is the protocol's code for a server that is not initialized yet; the request still gets
  // a reply, whereas the notification sent next is dropped in silence.
  EXPECT_EQ(r["error"]["code"], -32002);
  client.Notify("textDocument/didOpen", {{"textDocument", {{"uri", "file:///x.grm"}, {"text", "tokens"}}}});
  EXPECT_TRUE(client.Take().empty());  // notifications are never answered
  client.Initialize();
  // A second initialize in a session is an invalid request, -32600, and the session goes on.
  EXPECT_EQ(client.Request("initialize", {{"capabilities", json::object()}})["error"]["code"], -32600);
  client.Notify("exit", nullptr);
  EXPECT_TRUE(client.Server.Exited());
  // The protocol asks for exit code 1 when exit comes without a shutdown request before it. The
  // session on the example sends shutdown first and gets 0.
  EXPECT_EQ(client.Server.ExitCode(), 1);
}

struct TBadCase {
  const char* Name;
  std::string Bytes;
  json Id;           // of the expected error response; "log" for a log message
  // The error code of a response or, for a log message, its type, where 1 means an error.
  int Code;
};

TEST(LspServer, BadMessagesGetTheirErrorAndTheServerGoesOn) {
  TClient client;
  client.Initialize();
  client.Notify("textDocument/didOpen",
                {{"textDocument", {{"uri", "file:///a.grm"}, {"version", 1}, {"text", "tokens\n  a 'a'\ngrammar\n  S -> a ;\n"}}}});
  // Takes away the diagnostics of the document just opened, because each case below expects
  // exactly one message in return.
  client.Take();
  // The id in the reply is null where none could be read, as in broken JSON, or where it is of a
  // kind that is not allowed, as an object. Otherwise it comes back as sent, a string or a number.
  // The codes are those of JSON-RPC: -32700 for text that does not parse, -32600 for an invalid
  // request, -32601 for an unknown method and -32602 for bad params.
  const std::vector<TBadCase> cases = {
      {"not JSON", Frame("{\"jsonrpc\": \"2.0\", \"id\": 1,"), nullptr, -32700},
      {"invalid UTF-8 in JSON", Frame("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"\xff\"}"), nullptr, -32700},
      {"not an object", Frame("[1, 2]"), nullptr, -32600},
      {"no method", Frame(R"({"jsonrpc":"2.0","id":3})"), 3, -32600},
      {"object as id", Frame(R"({"jsonrpc":"2.0","id":{},"method":"shutdown"})"), nullptr, -32600},
      {"unknown method", Frame(R"({"jsonrpc":"2.0","id":"u","method":"textDocument/bogus"})"), "u", -32601},
      {"unknown document", Frame(R"({"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///none.grm"},"position":{"line":0,"character":0}}})"), 5, -32602},
      {"no params", Frame(R"({"jsonrpc":"2.0","id":6,"method":"textDocument/definition"})"), 6, -32602},
      {"bad header", "Content-Length: lots\r\n\r\n", "log", 1},
      {"body over the limit", "Content-Length: 99999999999\r\n\r\n", "log", 1},
  };
  for (const TBadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    client.SendRaw(c.Bytes);
    std::vector<json> out = client.Take();
    ASSERT_EQ(out.size(), 1u);
    // A broken header leaves no message to reply to, so the server reports it as a log message
    // without an id.
    if (c.Id == "log") {
      EXPECT_EQ(out[0]["method"], "window/logMessage");
      EXPECT_EQ(out[0]["params"]["type"], c.Code);
    } else {
      EXPECT_EQ(out[0]["id"], c.Id);
      EXPECT_EQ(out[0]["error"]["code"], c.Code);
    }
    // This case has to stay the last in the table: the client takes no more part in the exchange
    // after it, since whatever is sent next counts towards the 99999999999 bytes announced.
    if (std::string(c.Name) == "body over the limit") continue;  // the rest of the stream is its body
    // Still answering, with positions out of range clamped.
    json r = client.Request("textDocument/definition", At("file:///a.grm", 99, -4));
    EXPECT_TRUE(r.contains("result"));
  }
}

TEST(LspServer, CancelledRequestAnswersRequestCancelled) {
  TClient client;
  client.Initialize();
  client.Notify("textDocument/didOpen", {{"textDocument", {{"uri", "file:///a.grm"}, {"text", "grammar\n S -> ;\n"}}}});
  client.Take();
  // Holds the server back so that the request is still waiting when its cancellation arrives;
  // otherwise it could be answered normally first.
  client.Server.Pause(true);
  // Sent by hand and not through Request, which would flush the server and wait for the reply
  // before the cancellation could be sent.
  client.Send({{"jsonrpc", "2.0"}, {"id", 41}, {"method", "textDocument/documentSymbol"}, {"params", {{"textDocument", Doc("file:///a.grm")}}}});
  client.Notify("$/cancelRequest", {{"id", 41}});
  client.Server.Pause(false);
  std::vector<json> out = client.Take();
  // A cancelled request is still answered, once, with the code -32800 in place of a result.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["id"], 41);
  EXPECT_EQ(out[0]["error"]["code"], -32800);
  client.Notify("$/cancelRequest", {{"id", 12345}});  // nothing pending: ignored
  EXPECT_TRUE(client.Take().empty());
}

bool HasCode(const json& diagnostics, const std::string& code) {
  // An error carries no code and counts as the empty string here, so it does not match the name of
  // a warning.
  for (const json& d : diagnostics)
    if (d.value("code", "") == code) return true;
  return false;
}

TEST(LspServer, WholeSessionOnTheExample) {
  const std::string uri = "file:///work/calc.grm";
  TClient client;
  client.Initialize(false);
  client.Notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"languageId", "korvane"}, {"version", 1},
                                   {"text", ReadFile(KORVANE_EXAMPLE_DIR "/calc.grm")}}}});
  std::optional<json> diagnostics = client.Diagnostics(uri);
  ASSERT_TRUE(diagnostics);
  // The example starts without findings, so whatever appears after the edit is due to the edit.
  // The positions in this test are those of calc.grm, and a line added to that file shifts them.
  EXPECT_TRUE(diagnostics->empty());

  // A ';' after the loop of statements, which may start with ';': a
  // FIRST/FOLLOW conflict.
  client.Notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 2}}},
                 {"contentChanges", {{{"range", Range(51, 32, 51, 32)}, {"text", "';' "}}}}});
  diagnostics = client.Diagnostics(uri);
  ASSERT_TRUE(diagnostics);
  json conflict;
  for (const json& d : *diagnostics)
    if (d["code"] == "first-follow") conflict = d;
  ASSERT_FALSE(conflict.is_null()) << diagnostics->dump();
  // Severity 2 is a warning in the protocol, 1 an error. The range is that of the loop before the
  // inserted ';' and not of the inserted text.
  EXPECT_EQ(conflict["severity"], 2);
  EXPECT_EQ(conflict["source"], "korvane");
  EXPECT_EQ(conflict["range"], Range(51, 17, 51, 31));
  EXPECT_EQ(conflict["codeDescription"]["href"], "file:///manual/readme.htm#w-first-follow");
  EXPECT_EQ(conflict["relatedInformation"][0]["location"]["uri"], uri);
  ASSERT_FALSE(conflict["data"]["example"].empty());
  EXPECT_NE(conflict["message"].get<std::string>().find("\nexample input: "), std::string::npos);

  // Quick fixes for the finding.
  json actions = client.Request("textDocument/codeAction",
                                {{"textDocument", Doc(uri)}, {"range", Range(51, 20, 51, 20)}, {"context", {{"diagnostics", json::array()}}}})["result"];
  bool allow = false;
  for (const json& a : actions)
    if (a["title"] == "Allow first-follow here") {
      allow = true;
      EXPECT_EQ(a["edit"]["changes"][uri][0]["newText"], "  // korvane: allow first-follow\n");
      // An empty range at the start of the line is an insertion: the comment becomes a line of its
      // own above the production's line, which moves down unchanged.
      EXPECT_EQ(a["edit"]["changes"][uri][0]["range"], Range(51, 0, 51, 0));
    }
  EXPECT_TRUE(allow) << actions.dump();

  // The conflict removed again.
  client.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 3}}},
                                           {"contentChanges", {{{"range", Range(51, 32, 51, 36)}, {"text", ""}}}}});
  // The edit took out columns 32 to 36, the four characters "';' " put in before, so the text is
  // again that of the file and the diagnostics must be published anew as an empty list.
  diagnostics = client.Diagnostics(uri);
  ASSERT_TRUE(diagnostics);
  EXPECT_TRUE(diagnostics->empty()) << diagnostics->dump();

  // Definition of Expr used in Statement (line 53), and hover on it.
  json r = client.Request("textDocument/definition", At(uri, 53, 20));
  EXPECT_EQ(r["result"]["uri"], uri);
  EXPECT_EQ(r["result"]["range"]["start"]["line"], 55);
  r = client.Request("textDocument/hover", At(uri, 53, 20));
  EXPECT_NE(r["result"]["contents"]["value"].get<std::string>().find("production Expr"), std::string::npos);
  EXPECT_EQ(r["result"]["contents"]["kind"], "plaintext");

  // References to NUMBER: its declaration and its use in Constant.
  r = client.Request("textDocument/references",
                     {{"textDocument", Doc(uri)}, {"position", Pos(68, 21)}, {"context", {{"includeDeclaration", true}}}});
  ASSERT_GE(r["result"].size(), 2u);
  EXPECT_EQ(r["result"][0]["range"]["start"], Pos(40, 2));

  // Completion in a right-hand side offers tokens, literals and productions.
  r = client.Request("textDocument/completion", At(uri, 53, 18));
  bool term = false, plus = false;
  for (const json& item : r["result"]["items"]) {
    // Kind 3 is a function in the protocol's completion kinds, the one used for productions. An
    // item with the right label and another kind leaves the flag false.
    if (item["label"] == "Term") term = item["kind"] == 3;
    if (item["label"] == "'+'") plus = true;
  }
  EXPECT_TRUE(term && plus) << r.dump();

  // Rename the token NUMBER: the declaration and the use, not the literal.
  r = client.Request("textDocument/prepareRename", At(uri, 40, 3));
  EXPECT_EQ(r["result"]["placeholder"], "NUMBER");
  r = client.Request("textDocument/rename", {{"textDocument", Doc(uri)}, {"position", Pos(40, 3)}, {"newName", "NUM"}});
  // Refers into r, so it must be used up before r is assigned again in the loop of refusals.
  const json& edits = r["result"]["changes"][uri];
  ASSERT_EQ(edits.size(), 2u) << r.dump();
  EXPECT_EQ(edits[0]["range"], Range(40, 2, 40, 8));
  EXPECT_EQ(edits[1]["range"], Range(68, 19, 68, 25));
  // New names that cannot be taken, among them the word that opens the grammar section and the
  // name of an existing production, and last a position outside columns 2 to 8, where the name
  // NUMBER stands. Each must give an error and no edits.
  struct TRefusal { json Position; const char* NewName; };
  for (const TRefusal& refusal : {TRefusal{Pos(40, 3), "grammar"}, TRefusal{Pos(40, 3), "NUM1"},
                                  TRefusal{Pos(40, 3), "Expr"}, TRefusal{Pos(40, 14), "Q"}}) {
    SCOPED_TRACE(refusal.NewName);
    r = client.Request("textDocument/rename", {{"textDocument", Doc(uri)}, {"position", refusal.Position}, {"newName", refusal.NewName}});
    EXPECT_TRUE(r.contains("error")) << r.dump();
  }

  // Semantic tokens: "tokens" is the first keyword, NUMBER the type after it.
  r = client.Request("textDocument/semanticTokens/full", {{"textDocument", Doc(uri)}});
  const json& data = r["result"]["data"];
  // The tokens come as one flat array, five numbers for each: lines since the previous token,
  // start, length, type and modifiers.
  ASSERT_EQ(data.size() % 5, 0u);
  bool sawTokens = false;
  std::uint32_t line = 0, start = 0;
  for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
    line += data[i].get<std::uint32_t>();
    start = data[i].get<std::uint32_t>() ? data[i + 1].get<std::uint32_t>() : start + data[i + 1].get<std::uint32_t>();
    if (line == 39 && start == 0) {
      sawTokens = true;
      EXPECT_EQ(data[i + 2], 6);
      EXPECT_EQ(data[i + 3], 0);
      // Index i + 5 is the first number of the next token, so these three lines check NUMBER while
      // the loop stands at "tokens".
      EXPECT_EQ(data[i + 5], 1);      // next line
      EXPECT_EQ(data[i + 6], 2);
      EXPECT_EQ(data[i + 8], 1);      // type
    }
  }
  EXPECT_TRUE(sawTokens);

  r = client.Request("textDocument/documentSymbol", {{"textDocument", Doc(uri)}});
  ASSERT_EQ(r["result"].size(), 2u);  // the tokens, then the productions
  EXPECT_EQ(r["result"][0]["name"], "tokens");
  ASSERT_GE(r["result"][0]["children"].size(), 9u);
  EXPECT_EQ(r["result"][0]["children"][0]["name"], "NUMBER");
  EXPECT_EQ(r["result"][1]["name"], "grammar");
  // Kind 12 is a function among the protocol's symbol kinds, a different numbering from that of
  // completion, where a function is 3.
  EXPECT_EQ(r["result"][1]["children"][0]["kind"], 12);
  r = client.Request("textDocument/foldingRange", {{"textDocument", Doc(uri)}});
  EXPECT_GE(r["result"].size(), 3u);  // the top, middle and bottom code blocks

  r = client.Request("korvane/generatedParser", {{"textDocument", Doc(uri)}});
  EXPECT_NE(r["result"]["text"].get<std::string>().find("function TParser.Calculation"), std::string::npos);

  r = client.Request("shutdown", nullptr);
  // Success is a result that is null. Checking that the member is there tells it from an error
  // reply, in which the lookup would give null as well.
  EXPECT_TRUE(r.contains("result") && r["result"].is_null());
  // After shutdown the server refuses requests with -32600 and waits for exit.
  EXPECT_EQ(client.Request("textDocument/hover", At(uri, 0, 0))["error"]["code"], -32600);
  client.Notify("exit", nullptr);
  EXPECT_TRUE(client.Server.Exited());
  EXPECT_EQ(client.Server.ExitCode(), 0);
}

// A grammar with every warning and an error (the undefined 'Q').
const char* const kEveryFinding =
    "tokens a 'a' b 'b' c 'c' z 'z' a 'x' n 'number' m '-' i 'int' s 'sh' e 'end'\n"
    "scanner\n"
    "  i = '-'? [0-9]+ ;\n"
    "  s = 'b' ;\n"
    "  e = end ;\n"
    "grammar\n"
    "  S -> ( a )* a ( a b | a c ) ( ( b )? )* c ( P b | c ) T T T N i ( m i )* s n e ;\n"
    "  P -> ( a )? ;\n"
    "  T -> c ;\n"
    "  N -> b N ;\n"
    "  U -> a Q ;\n"
    "  Do -> ( c )+ ;\n";

// The links of the findings published for a document, by code; an error
// (no code) counts as "".
std::map<std::string, std::set<std::string>> Links(const json& diagnostics) {
  std::map<std::string, std::set<std::string>> links;
  for (const json& d : diagnostics) {
    // Taking the reference creates the entry, so a finding without a link still has its code in
    // the map, with an empty set. The checks on the number of codes and on errors without links
    // depend on this.
    std::set<std::string>& of = links[d.value("code", "")];
    if (d.contains("codeDescription")) of.insert(d["codeDescription"]["href"].get<std::string>());
  }
  return links;
}

// Every warning links to its place in the manual: the one the server found,
// the one the client names when it starts, or the one it names later.
TEST(LspServer, FindingsLinkToTheirPlaceInTheManual) {
  const std::set<std::string> anchors = ManualAnchors(KORVANE_MANUAL);
  const std::string uri = "file:///every.grm";
  const auto open = [&](TClient& client) {
    client.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", kEveryFinding}}}});
    std::optional<json> diagnostics = client.Diagnostics(uri);
    // With nothing published the map is empty, and the check on the number of codes fails instead
    // of a lookup here.
    return diagnostics ? Links(*diagnostics) : std::map<std::string, std::set<std::string>>{};
  };
  // Each warning has one link, to the manual given, at a place that is there.
  const auto expectLinks = [&](const std::map<std::string, std::set<std::string>>& links, const std::string& manual) {
    // One entry for each warning and one under the empty code for the error. A new warning
    // therefore fails here until the grammar above brings it about.
    ASSERT_EQ(links.size(), WarningNames.size() + 1) << "every warning and the error";
    EXPECT_TRUE(links.at("").empty()) << "an error has no link";
    for (std::string_view option : WarningNames) {
      const std::set<std::string>& of = links.at(std::string(option));
      // A set holds equal links once, so several findings of one warning are fine as long as they
      // lead to the same place.
      ASSERT_EQ(of.size(), 1u) << option;
      EXPECT_EQ(*of.begin(), manual + "#w-" + std::string(option));
      // The text after '#' is looked up among the anchors read from the real manual, also when the
      // link's base is an address that is not read.
      EXPECT_TRUE(anchors.count(Fragment(*of.begin()))) << *of.begin() << " leads nowhere in " << KORVANE_MANUAL;
    }
  };

  TClient found;
  found.Initialize();
  expectLinks(open(found), "file:///manual/readme.htm");

  // The setting: a path when the server starts, a URI later, then none
  // again (back to the manual the server found).
  TClient set;
  // The setting is a file path here, and the expected links start with the URI that ManualUri
  // makes of it.
  set.Initialize(false, {{"manual", KORVANE_MANUAL}});
  expectLinks(open(set), ManualUri(KORVANE_MANUAL));
  set.Notify("workspace/didChangeConfiguration",
             {{"settings", {{"korvane", {{"manual", "https://example.org/korvane/readme.htm"}}}}}});
  // No edit was made in between: the change of the setting alone must make the server publish the
  // findings again with the new links.
  expectLinks(Links(set.Diagnostics(uri).value_or(json::array())), "https://example.org/korvane/readme.htm");
  set.Notify("workspace/didChangeConfiguration", {{"settings", {{"korvane", json::object()}}}});
  expectLinks(Links(set.Diagnostics(uri).value_or(json::array())), "file:///manual/readme.htm");

  // A setting that names no manual is reported, and the links stay.
  set.Notify("workspace/didChangeConfiguration", {{"settings", {{"korvane", {{"manual", "doc/readme.htm"}}}}}});
  // Type 2 is a warning; a relative path is neither a URI nor a place the server could link to, so
  // it is reported in that way.
  bool reported = false;
  for (const json& m : set.Take())
    if (m.value("method", "") == "window/logMessage" && m["params"]["type"] == 2) reported = true;
  EXPECT_TRUE(reported);

  // Without a manual, no links.
  TServerOptions none = TClient::ZeroDelay();
  // An empty manual means that none was found. The findings are published as before, but without a
  // codeDescription.
  none.Manual.clear();
  TClient without(none);
  without.Initialize();
  for (const auto& [code, links] : open(without)) EXPECT_TRUE(links.empty()) << code;
}

TEST(LspServer, Utf16PositionsAfterANonAsciiComment) {
  const std::string uri = "file:///u.grm";
  // "é" is one UTF-16 unit and two bytes; "😀" two units and four bytes.
  const std::string text =
      "// \xC3\xA9\xF0\x9F\x98\x80\ntokens\n  a '\xC3\xA9\xF0\x9F\x98\x80' b 'b'\ngrammar\n  S -> a b ;\n";
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "utf-16");
    TClient client;
    client.Initialize(utf8);
    client.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"text", text}}}});
    // Before b on its line come two blanks, a, a blank and the quoted literal. The literal is 5
    // units long in UTF-16 and 8 bytes in UTF-8, which puts b at 5 - 1 + 5 + 1 = 10 or at 4 + 8 +
    // 1 = 13.
    const int b = utf8 ? 13 : 10;  // the column of the token b
    json r = client.Request("textDocument/definition", At(uri, 4, 9));
    EXPECT_EQ(r["result"]["range"], Range(2, b, 2, b + 1)) << r.dump();
    // An edit after the comment lands where the client means.
    client.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}},
                                             {"contentChanges", {{{"range", Range(2, b, 2, b + 1)}, {"text", "c"}}}}});
    // The edit replaced the declared name b by c, but the production still says b. Had it landed
    // elsewhere on the line, b would still be declared and the definition found.
    r = client.Request("textDocument/definition", At(uri, 4, 9));
    EXPECT_TRUE(r["result"].is_null()) << r.dump();  // b is now undefined
    std::optional<json> diagnostics = client.Diagnostics(uri);
    ASSERT_TRUE(diagnostics);
    EXPECT_TRUE(HasCode(*diagnostics, "unused-token")) << diagnostics->dump();
  }
}

TEST(LspServer, QuickFixesForUndefinedAndUnusedTokens) {
  const std::string uri = "file:///q.grm";
  TClient client;
  client.Initialize();
  client.Notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"text", "tokens\n  a 'a'\n  b 'b'\ngrammar\n  S -> a c ;\n"}}}});
  json r = client.Request("textDocument/codeAction", {{"textDocument", Doc(uri)}, {"range", Range(0, 0, 5, 0)}});
  std::map<std::string, json> byTitle;
  // Keyed by title, so the checks do not depend on the order in which the server lists the
  // actions.
  for (const json& a : r["result"]) byTitle[a["title"]] = a["edit"]["changes"][uri];
  ASSERT_TRUE(byTitle.count("Declare token c")) << r.dump();
  EXPECT_EQ(byTitle["Declare token c"][0]["newText"], "  c 'c'\n");
  EXPECT_EQ(byTitle["Declare token c"][0]["range"], Range(3, 0, 3, 0));
  ASSERT_TRUE(byTitle.count("Remove unused token b")) << r.dump();
  EXPECT_EQ(byTitle["Remove unused token b"][0]["range"], Range(2, 0, 3, 0));
  EXPECT_TRUE(byTitle.count("Allow unused-token here"));
}

// The rename that makes a name the generated Pascal can carry is the
// preferred fix, and nothing offers to allow the warning.
TEST(LspServer, QuickFixRenamesANameThatPascalCannotCarry) {
  const std::string uri = "file:///n.grm";
  TClient client;
  client.Initialize();
  client.Notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"text", "tokens\n  EOI 'eoi' TRUE 'true'\ngrammar\n  S -> ( TRUE )* EOI ;\n"}}}});
  std::optional<json> diagnostics = client.Diagnostics(uri);
  ASSERT_TRUE(diagnostics);
  EXPECT_TRUE(HasCode(*diagnostics, "pascal-name")) << diagnostics->dump();
  json r = client.Request("textDocument/codeAction", {{"textDocument", Doc(uri)}, {"range", Range(1, 12, 1, 12)}});
  // The rename is the only action. One that allows the warning would be a second and fail this
  // check.
  ASSERT_EQ(r["result"].size(), 1u) << r.dump();
  const json& action = r["result"][0];
  EXPECT_EQ(action["title"], "Rename token 'TRUE' to 'TRUETOK'");
  EXPECT_EQ(action["isPreferred"], true);
  const json& edits = action["edit"]["changes"][uri];
  // The declaration and the use in S change together. The literal 'true' beside the declaration
  // has no edit, since it is what the grammar matches by and not the name carried into Pascal.
  ASSERT_EQ(edits.size(), 2u) << r.dump();
  EXPECT_EQ(edits[0]["range"], Range(1, 12, 1, 16));
  EXPECT_EQ(edits[1]["range"], Range(3, 9, 3, 13));
  EXPECT_EQ(edits[1]["newText"], "TRUETOK");
}

// '( ... )+' means zero or one: the fixes write '?' or make it one or more.
TEST(LspServer, QuickFixesForAPlusGroup) {
  const std::string uri = "file:///p.grm";
  TClient client;
  client.Initialize();
  client.Notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"text", "tokens\n  DIGIT 'd' EOI 'e'\ngrammar\n  Digits -> ( DIGIT )+ EOI ;\n"}}}});
  std::optional<json> diagnostics = client.Diagnostics(uri);
  ASSERT_TRUE(diagnostics);
  ASSERT_EQ(diagnostics->size(), 1u) << diagnostics->dump();
  EXPECT_EQ((*diagnostics)[0]["code"], "plus-means-optional");
  EXPECT_EQ((*diagnostics)[0]["range"], Range(3, 21, 3, 22));
  json r = client.Request("textDocument/codeAction", {{"textDocument", Doc(uri)}, {"range", Range(3, 21, 3, 21)}});
  std::map<std::string, json> byTitle;
  for (const json& a : r["result"]) byTitle[a["title"]] = a["edit"]["changes"][uri];
  ASSERT_EQ(byTitle.size(), 3u) << r.dump();
  const json& optional = byTitle["Write '?': zero or one, the same parser"];
  ASSERT_EQ(optional.size(), 1u) << r.dump();
  // Only the '+' at column 21 is replaced, while the other fix covers columns 12 to 22, the whole
  // group with its sign, because DIGIT has to be written once before the loop.
  EXPECT_EQ(optional[0]["range"], Range(3, 21, 3, 22));
  EXPECT_EQ(optional[0]["newText"], "?");
  const json& more = byTitle["Make it one or more: DIGIT ( DIGIT )*"];
  ASSERT_EQ(more.size(), 1u) << r.dump();
  EXPECT_EQ(more[0]["range"], Range(3, 12, 3, 22));
  EXPECT_EQ(more[0]["newText"], "DIGIT ( DIGIT )*");
  EXPECT_TRUE(byTitle.count("Allow plus-means-optional here"));
}

// Two findings that the same edits resolve get one action that lists both.
TEST(LspServer, OneQuickFixForTheFindingsItResolves) {
  const std::string uri = "file:///u.grm";
  TClient client;
  client.Initialize();
  client.Notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"text", "tokens\n  a 'a' b 'b' c 'c'\ngrammar\n  S -> a ;\n"}}}});
  json r = client.Request("textDocument/codeAction", {{"textDocument", Doc(uri)}, {"range", Range(1, 0, 1, 20)},
                                                      {"context", {{"only", {"quickfix"}}}}});
  std::map<std::string, json> byTitle;
  for (const json& a : r["result"]) {
    EXPECT_EQ(a["kind"], "quickfix");
    // An action given once for each finding would repeat its title; the map alone would hide that,
    // as the later one replaces the earlier.
    EXPECT_FALSE(byTitle.count(a["title"])) << r.dump();
    byTitle[a["title"]] = a;
  }
  ASSERT_TRUE(byTitle.count("Allow unused-token here")) << r.dump();
  const json& allow = byTitle["Allow unused-token here"]["diagnostics"];
  // The two unused tokens, b at column 8 and c at column 14, are on one line, so a single comment
  // above it covers both. Removing b resolves one finding only.
  ASSERT_EQ(allow.size(), 2u) << r.dump();
  EXPECT_EQ(allow[0]["range"], Range(1, 8, 1, 9));
  EXPECT_EQ(allow[1]["range"], Range(1, 14, 1, 15));
  EXPECT_EQ(byTitle["Remove unused token b"]["diagnostics"].size(), 1u);
}

// The refactorings come as refactor.* actions, as context.only asks.
TEST(LspServer, RefactoringsByKind) {
  const std::string uri = "file:///r.grm";
  TClient client;
  // Sent directly and not through Initialize, which does not hand back the reply with the
  // capabilities.
  json init = client.Request("initialize", {{"processId", nullptr}, {"capabilities", json::object()}});
  EXPECT_EQ(init["result"]["capabilities"]["codeActionProvider"]["codeActionKinds"],
            json({"quickfix", "refactor.inline", "refactor.extract", "refactor.rewrite"}));
  client.Notify("initialized", json::object());
  client.Notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"text", "tokens\n  a 'a' b 'b'\ngrammar\n  S -> P 'b' ;\n  P -> a ;\n"}}}});
  const auto actions = [&](json range, json only) {
    json params = {{"textDocument", Doc(uri)}, {"range", std::move(range)}};
    // With a null the context is left out altogether, which asks for actions of every kind.
    if (!only.is_null()) params["context"] = {{"only", std::move(only)}};
    std::map<std::string, json> byTitle;
    const json r = client.Request("textDocument/codeAction", std::move(params));
    EXPECT_TRUE(r.contains("result")) << r.dump();
    for (const json& a : r["result"]) byTitle[a["title"]] = a;
    return byTitle;
  };
  std::map<std::string, json> all = actions(Range(3, 7, 3, 7), nullptr);
  ASSERT_TRUE(all.count("Inline 'P' here"));
  EXPECT_EQ(all["Inline 'P' here"]["kind"], "refactor.inline");
  EXPECT_EQ(all["Inline 'P' here"]["edit"]["changes"][uri][0]["newText"], "a");
  ASSERT_TRUE(all.count("Inline 'P' everywhere and remove it"));
  // One edit puts a in the place of the single use of P, the other removes its production.
  EXPECT_EQ(all["Inline 'P' everywhere and remove it"]["edit"]["changes"][uri].size(), 2u);

  EXPECT_EQ(actions(Range(3, 7, 3, 7), {"quickfix"}).size(), 0u);
  EXPECT_EQ(actions(Range(3, 7, 3, 7), {"refactor.extract"}).size(), 0u);
  // Kinds are hierarchical: "refactor" also takes in "refactor.inline", so both inline actions
  // return. Extraction is absent although its kind matches too, because the range is a mere cursor
  // and selects nothing.
  EXPECT_EQ(actions(Range(3, 7, 3, 7), {"refactor"}).size(), 2u);

  // Columns 7 to 12 are exactly the items P and 'b', the selection to be moved into a new
  // production.
  std::map<std::string, json> extract = actions(Range(3, 7, 3, 12), {"refactor.extract"});
  ASSERT_EQ(extract.size(), 1u);
  const json& edits = extract["Extract production"]["edit"]["changes"][uri];
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0]["newText"], "Extracted");
  EXPECT_EQ(edits[1]["newText"], "  Extracted -> P 'b' ;\n");
  EXPECT_FALSE(extract["Extract production"].contains("command"));

  std::map<std::string, json> rewrite = actions(Range(3, 10, 3, 10), {"refactor.rewrite"});
  ASSERT_EQ(rewrite.size(), 1u);
  EXPECT_EQ(rewrite.begin()->first, "Write 'b' as its token's name b everywhere");
}

TEST(LspServer, QuickFixRemovesALeftRecursion) {
  const std::string uri = "file:///sum.grm";
  const std::vector<std::string> before = {"tokens", "  NUMBER 'number'", "  PLUS '+'", "grammar",
                                           "  Expr -> ( Expr '+' Term | Term ) ;", "  Term -> NUMBER ;"};
  const auto joined = [](const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  };
  TClient client;
  client.Initialize();
  client.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"text", joined(before)}}}});
  std::optional<json> diagnostics = client.Diagnostics(uri);
  ASSERT_TRUE(diagnostics);
  ASSERT_FALSE(diagnostics->empty());
  EXPECT_EQ((*diagnostics)[0]["severity"], 1);
  // The error is placed at the name Expr on its own line, so a cursor there is enough to be
  // offered the fix.
  EXPECT_EQ((*diagnostics)[0]["range"]["start"], Pos(4, 2));
  json r = client.Request("textDocument/codeAction", {{"textDocument", Doc(uri)}, {"range", Range(4, 2, 4, 2)}});
  json fix;
  for (const json& a : r["result"])
    if (a["title"] == "Remove the left recursion of 'Expr'") fix = a;
  ASSERT_FALSE(fix.is_null()) << r.dump();
  EXPECT_EQ(fix["isPreferred"], true);
  // The edits, all on the line of Expr, made from the last.
  std::vector<std::string> after = before;
  const json& edits = fix["edit"]["changes"][uri];
  // The ranges all refer to the text before any edit. Going from the last to the first keeps the
  // columns of the edits still to be made valid, whatever length the new texts have.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    ASSERT_EQ((*it)["range"]["start"]["line"], 4);
    ASSERT_EQ((*it)["range"]["end"]["line"], 4);
    const std::size_t from = (*it)["range"]["start"]["character"], to = (*it)["range"]["end"]["character"];
    after[4].replace(from, to - from, (*it)["newText"].get<std::string>());
  }
  EXPECT_EQ(after[4], "  Expr -> Term ( '+' Term )* ;");
  // A change without a range replaces the whole document, unlike the edits with a range in the
  // other tests.
  client.Notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", joined(after)}}}}});
  diagnostics = client.Diagnostics(uri);
  ASSERT_TRUE(diagnostics);
  EXPECT_TRUE(diagnostics->empty()) << diagnostics->dump();
}

TEST(LspServer, DiagnosticsWaitForAPauseAndCloseClearsThem) {
  TServerOptions options;
  options.DiagnosticsDelay = std::chrono::milliseconds(150);
  TClient client(options);
  client.Initialize();
  const std::string uri = "file:///d.grm";
  client.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"text", "grammar\n  S -> x ;\n"}}}});
  // Straight after the change nothing is published yet.
  const std::string before = client.Out.str();
  // Looks at the stream directly, since Take and Diagnostics flush the server and would bring the
  // publication about.
  EXPECT_EQ(before.find("publishDiagnostics"), std::string::npos);
  std::optional<json> diagnostics = client.Diagnostics(uri);  // Flush publishes what is due
  ASSERT_TRUE(diagnostics);
  EXPECT_EQ((*diagnostics)[0]["severity"], 1);
  client.Notify("textDocument/didClose", {{"textDocument", Doc(uri)}});
  diagnostics = client.Diagnostics(uri);
  ASSERT_TRUE(diagnostics);
  // Closing publishes an empty list, because a client goes on showing the last findings it
  // received for a URI until they are replaced.
  EXPECT_TRUE(diagnostics->empty());
  json r = client.Request("korvane/generatedParser", {{"textDocument", Doc(uri)}});
  EXPECT_TRUE(r.contains("error"));
}

}  // namespace

namespace {

TEST(LspServer, DocumentOverTheLimitIsReportedNotAnalysed) {
  TServerOptions options = TClient::ZeroDelay();
  // The text opened below is 119 bytes long: 19 for the two lines of the grammar and 100 line
  // ends.
  options.MaxDocumentBytes = 64;
  TClient client(options);
  client.Initialize();
  const std::string uri = "file:///big.grm";
  client.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"text", "grammar\n  S -> a ;\n" + std::string(100, '\n')}}}});
  std::vector<json> out = client.Take();
  bool logged = false;
  for (const json& m : out)
    if (m.value("method", "") == "window/logMessage") logged = true;
  EXPECT_TRUE(logged);
  // -32803 says that the request was valid but failed. The document is known, only not analysed;
  // for one never opened the code would be -32602.
  EXPECT_EQ(client.Request("textDocument/hover", At(uri, 1, 7))["error"]["code"], -32803);
}

TEST(LspServer, CompileCommandWritesTheParserBesideTheGrammar) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("korvane-lsp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // Each stream is a temporary that is closed at the end of its statement, so the files are
    // complete before the server reads them. The command works from the disk: neither grammar is
    // opened as a document.
    std::ofstream(dir / "g.grm") << "tokens\n  a 'a'\ngrammar\n  S -> a ;\n";
    std::ofstream(dir / "bad.grm") << "grammar\n  S -> ;; ;\n";
  }
  TClient client;
  client.Initialize();
  const auto compile = [&](const std::string& uri) {
    return client.Request("workspace/executeCommand", {{"command", "korvane.compile"}, {"arguments", {uri}}});
  };
  json r = compile("file://" + (dir / "g.grm").string());
  EXPECT_EQ(r["result"]["succeeded"], true) << r.dump();
  EXPECT_EQ(r["result"]["output"], (dir / "g.pas").string());
  EXPECT_TRUE(std::filesystem::exists(dir / "g.pas"));
  r = compile("file://" + (dir / "bad.grm").string());
  EXPECT_EQ(r["result"]["succeeded"], false) << r.dump();
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.pas"));
  // The URI of an unsaved document names no file, so there is nothing to read and no place for the
  // output, and the argument is refused.
  EXPECT_EQ(compile("untitled:1")["error"]["code"], -32602);
  std::filesystem::remove_all(dir);
}

// The node variables of a grammar: its own "// korvane: nodes N" line, else
// the client's setting, else 2, for the findings, the generated-parser view
// and the compile command alike.
TEST(LspServer, NodesFromTheGrammarOrTheSetting) {
  // Three T in one production need three node variables, one more than the default of 2, so the
  // number of node-count findings shows which setting was in force.
  const std::string needsThree = "tokens\n  a 'a'\ngrammar\n  S -> T T T ;\n  T -> a ;\n";
  const auto nodeCount = [](const json& diagnostics) {
    int n = 0;
    for (const json& d : diagnostics) n += d.value("code", "") == "node-count";
    return n;
  };
  const auto open = [](TClient& client, const std::string& uri, const std::string& text) {
    client.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", text}}}});
    // When nothing was published the empty array stands in for it and counts as no finding.
    return client.Diagnostics(uri).value_or(json::array());
  };
  const auto view = [](TClient& client, const std::string& uri) {
    return client.Request("korvane/generatedParser", {{"textDocument", Doc(uri)}})["result"]["text"].get<std::string>();
  };
  TClient plain;
  plain.Initialize();
  EXPECT_EQ(nodeCount(open(plain, "file:///two.grm", needsThree)), 1);
  // Its one fix, the preferred one, sets the count in the grammar.
  const json actions =
      plain.Request("textDocument/codeAction", {{"textDocument", Doc("file:///two.grm")}, {"range", Range(0, 0, 5, 0)}})["result"];
  // The fix is the only action for the whole document, so there is none that allows the finding.
  ASSERT_EQ(actions.size(), 1u) << actions.dump();
  EXPECT_EQ(actions[0]["title"], "Set nodes to 3 for this grammar");
  EXPECT_EQ(actions[0]["isPreferred"], true);
  EXPECT_EQ(actions[0]["edit"]["changes"]["file:///two.grm"][0]["newText"], "// korvane: nodes 3\n");
  EXPECT_EQ(nodeCount(open(plain, "file:///line.grm", "// korvane: nodes 3\n" + needsThree)), 0);
  EXPECT_NE(view(plain, "file:///line.grm").find("node3"), std::string::npos);

  TClient set;
  set.Initialize(false, {{"nodes", 3}});
  EXPECT_EQ(nodeCount(open(set, "file:///set.grm", needsThree)), 0);
  // The client's setting is 3, which would be enough; the finding appears because the grammar's
  // own line asks for 2.
  EXPECT_EQ(nodeCount(open(set, "file:///line.grm", "// korvane: nodes 2\n" + needsThree)), 1) << "the line wins";
  set.Notify("workspace/didChangeConfiguration", {{"settings", {{"korvane", {{"nodes", 2}}}}}});
  // The document was not touched since it was opened without findings, so this one shows that a
  // changed setting applies to open documents.
  EXPECT_EQ(nodeCount(set.Diagnostics("file:///set.grm").value_or(json::array())), 1) << "analysed again";
  set.Notify("workspace/didChangeConfiguration", {{"settings", {{"korvane", {{"nodes", 9}}}}}});
  bool reported = false;
  for (const json& m : set.Take())
    if (m.value("method", "") == "window/logMessage" && m["params"]["type"] == 2) reported = true;
  EXPECT_TRUE(reported) << "a count out of range is reported";

  // The compile command writes what korvanec writes with the same count.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("korvane-nodes-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "g.grm") << "// korvane: nodes 5\n" << needsThree;
  const json r = set.Request("workspace/executeCommand",
                             {{"command", "korvane.compile"}, {"arguments", {"file://" + (dir / "g.grm").string()}}});
  EXPECT_EQ(r["result"]["succeeded"], true) << r.dump();
  TCompileOptions five;
  five.NodesPerLeaf = 5;
  std::ofstream(dir / "plain.grm") << needsThree;
  // The reference has the count from the options and no line in the grammar, the other file the
  // line and no option. Equal output shows that the line acts as the option does and leaves no
  // trace in the parser itself.
  Compile((dir / "plain.grm").string(), (dir / "plain.pas").string(), five, [](const std::string&) {});
  EXPECT_EQ(ReadFile((dir / "g.pas").string()), ReadFile((dir / "plain.pas").string()));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The generated-parser view shows what korvanec writes, byte for byte, for
// every grammar of the repository that compiles.
TEST(LspServer, GeneratedParserViewIsWhatKorvanecWrites) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(KORVANE_EXAMPLE_DIR) / "..";
  // Written as korvanec writes by default, beside a grammar of the same name:
  // a generated program and its scanner unit take their names from it.
  const fs::path outDir = fs::temp_directory_path() / ("korvane-lsp-view-" + std::to_string(::getpid()));
  fs::create_directories(outDir);
  TClient client;
  client.Initialize();
  int compared = 0;
  for (const fs::path& dir : {root / "example", root / "tests" / "golden", root / "tests" / "diagrams"}) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.path().extension() != ".grm") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      std::string open;
      const std::string uri = "file://" + entry.path().string();
      try {
        // Turning the message into text throws when a string in it is not valid UTF-8, which
        // happens in the dump and not when the file is read; the text is kept and sent as it is
        // further down.
        open = json{{"jsonrpc", "2.0"},
                    {"method", "textDocument/didOpen"},
                    {"params", {{"textDocument", {{"uri", uri}, {"text", bytes.str()}}}}}}
                   .dump();
      } catch (const json::exception&) {
        continue;  // not UTF-8: no client sends it
      }
      const fs::path out = outDir / entry.path().filename().replace_extension(".pas");
      const CompileResult compiled = Compile(entry.path().string(), out.string(), 2, [](const std::string&) {});
      // A grammar that does not compile has no file to compare with, so it is passed over and not
      // counted.
      if (!compiled.Succeeded()) continue;
      std::ifstream written(out, std::ios::binary);
      std::stringstream expected;
      expected << written.rdbuf();
      client.SendRaw(Frame(open));
      const json r = client.Request("korvane/generatedParser", {{"textDocument", Doc(uri)}});
      EXPECT_EQ(r["result"]["text"].get<std::string>(), expected.str()) << entry.path();
      // Counted only after a comparison. The check on the total at the end fails if the
      // directories are empty or nearly all grammars were passed over.
      ++compared;
    }
  }
  fs::remove_all(outDir);
  EXPECT_GT(compared, 10);
}

// korvane/diagram and korvane/try take params from any client: whatever they
// hold, each request is answered, with a result or an error, and the server
// goes on. A deep input makes a deep tree, written without recursion.
TEST(LspServer, WorkbenchRequestsAnswerAnyParams) {
  TClient client;
  client.Initialize();
  const std::string uri = "file:///calc.grm";
  client.Notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"text", ReadFile(KORVANE_EXAMPLE_DIR "/calc.grm")}}}});
  client.Take();
  const json doc = Doc(uri);
  // Positions that are negative, fractional in form or too big for an integer, params and members
  // of the wrong type, and input with control characters, an unclosed quote or nothing but quotes.
  // The string with a NUL is given its length of 8, since without it the text would end at that
  // byte.
  const std::vector<std::pair<std::string, json>> cases = {
      {"korvane/diagram", {{"textDocument", doc}, {"position", Pos(-7, 1 << 30)}}},
      {"korvane/diagram", {{"textDocument", doc}, {"position", {{"line", 1e300}, {"character", -1e300}}}}},
      {"korvane/diagram", {{"textDocument", doc}, {"position", {{"line", 18446744073709551615u}, {"character", 0}}}}},
      {"korvane/diagram", {{"textDocument", doc}, {"position", json::array({1, 2})}}},
      {"korvane/diagram", {{"textDocument", doc}, {"position", Pos(60, 4)}, {"theme", {{"dark", true}}}}},
      {"korvane/diagram", {{"textDocument", doc}, {"position", Pos(60, 4)}, {"theme", ""}}},
      {"korvane/diagram", {{"textDocument", 42}, {"position", Pos(0, 0)}}},
      {"korvane/diagram", "params"},
      {"korvane/try", {{"textDocument", doc}, {"input", nullptr}}},
      {"korvane/try", {{"textDocument", doc}, {"input", 12}}},
      {"korvane/try", {{"textDocument", doc}, {"input", std::string("'\0'\x01 \xe2\x82\xac", 8)}}},
      {"korvane/try", {{"textDocument", doc}, {"input", "'unclosed\n'' ' ' NUMBER"}}},
      {"korvane/try", {{"textDocument", doc}, {"input", std::string(100000, '\'')}}},
      {"korvane/try", json::array()},
  };
  for (const auto& [method, params] : cases) {
    // The params are cut to 120 characters in the trace, as one of the inputs is 100,000 quotes
    // long.
    SCOPED_TRACE(method + " " + params.dump().substr(0, 120));
    const json r = client.Request(method, params);
    ASSERT_TRUE(r.contains("result") || r.contains("error")) << r.dump();
    // Whether a case is accepted or refused is left open, but a refusal must be for invalid params
    // and not, for instance, an internal error.
    if (r.contains("error")) {
      EXPECT_EQ(r["error"]["code"], -32602);
    }
    // The ordinary request after each case shows that the server is still in order; from the top
    // of the file it gives the first production.
    EXPECT_EQ(client.Request("korvane/diagram", {{"textDocument", doc}, {"position", Pos(0, 0)}})["result"]["production"],
              "Calculation");
  }
  // 20,000 nested parentheses.
  std::string deep;
  for (int i = 0; i < Scaled(20000); ++i) deep += "'(' ";
  deep += "NUMBER ";
  // The same scaled count as for the opening parentheses, so the input stays balanced and is
  // accepted at any scale.
  for (int i = 0; i < Scaled(20000); ++i) deep += "')' ";
  deep += "';' EOI";
  // Its reply is read as text: parsing it is the client's business.
  const std::size_t before = client.Out.str().size();
  // Sent by hand because Request goes through Take, which would parse the deeply nested reply.
  // After this the client must not take messages any more, as the reply is still unread in the
  // stream.
  client.Send({{"jsonrpc", "2.0"}, {"id", 9999}, {"method", "korvane/try"},
               {"params", {{"textDocument", doc}, {"input", deep}}}});
  client.Server.Flush();
  const std::string reply = client.Out.str().substr(before);
  // A comparison of text, so it also fixes the order of the members: accepted comes first in the
  // result, and failure and words follow the tree.
  EXPECT_NE(reply.find("{\"jsonrpc\":\"2.0\",\"id\":9999,\"result\":{\"accepted\":true,"), std::string::npos)
      << reply.substr(0, 200);
  EXPECT_NE(reply.find("]},\"failure\":null,\"words\":[\"'('\","), std::string::npos);
}

// A grammar with a scanner section: korvane/try reads text through it (the
// leaves' places are the scanner's, columns in code points), and hover,
// definition, the outline and the colours know the section.
// korvane/diagram with the cursor in the scanner section: the diagram of
// the rule there, in the reply of a production's, its name boxes leading to
// their rules; in the grammar section the productions' again.
TEST(LspServer, DiagramOfTheScannerRuleAtTheCursor) {
  TClient client;
  client.Initialize();
  const std::string uri = "file:///d.grm";
  const std::string text =
      "tokens\n"                              // 0
      "  IDENT 'name'\n"                      // 1
      "  EOI   'end of input'\n"              // 2
      "scanner\n"                             // 3
      "  IDENT = letter ( letter | '_' )* ;\n" // 4
      "  letter = [a-z] ;\n"                  // 5
      "  EOI = end ;\n"                       // 6
      "grammar\n"                             // 7
      "  S -> IDENT EOI ;\n";                 // 8
  client.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"text", text}}}});
  client.Take();
  const json doc = Doc(uri);
  json r = client.Request("korvane/diagram", {{"textDocument", doc}, {"position", Pos(4, 20)}, {"theme", "dark"}});
  // Refers into r, which is assigned again further down; the checks on this diagram have to come
  // before that.
  const json& d = r["result"];
  // The cursor is on the second use of letter, yet the diagram is that of IDENT: the rule around
  // the cursor counts and not the name under it.
  EXPECT_EQ(d["production"], "IDENT") << r.dump();
  EXPECT_EQ(d["scanner"], true);
  EXPECT_EQ(d["inside"], true);
  EXPECT_EQ(d["range"], Range(4, 2, 4, 7));
  EXPECT_NE(d["svg"].get<std::string>().find("<title>IDENT</title>"), std::string::npos);
  EXPECT_NE(d["svg"].get<std::string>().find("href=\"scanner-letter.svg\""), std::string::npos);
  // One box for each item drawn: the two uses of letter and the literal '_'. The parentheses, the
  // bar and the star are lines of the diagram and have no box.
  ASSERT_EQ(d["boxes"].size(), 3u) << r.dump();
  EXPECT_EQ(d["boxes"][0]["kind"], "rule");
  EXPECT_EQ(d["boxes"][0]["name"], "letter");
  EXPECT_EQ(d["boxes"][0]["range"], Range(4, 10, 4, 16));
  EXPECT_EQ(d["boxes"][0]["definition"], Range(5, 2, 5, 8));
  EXPECT_EQ(d["boxes"][2]["kind"], "literal");
  EXPECT_EQ(d["boxes"][2]["text"], "'_'");
  r = client.Request("korvane/diagram", {{"textDocument", doc}, {"position", Pos(6, 10)}});
  EXPECT_EQ(r["result"]["production"], "EOI") << r.dump();
  EXPECT_EQ(r["result"]["boxes"][0]["kind"], "end");
  EXPECT_EQ(r["result"]["boxes"][0]["text"], "end of input");
  r = client.Request("korvane/diagram", {{"textDocument", doc}, {"position", Pos(8, 4)}});
  EXPECT_EQ(r["result"]["production"], "S") << r.dump();
  // The member is missing for a production, not false, so a client has to test for its presence.
  EXPECT_FALSE(r["result"].contains("scanner"));
}

TEST(LspServer, ScannerSectionThroughTheServer) {
  TClient client;
  client.Initialize();
  const std::string uri = "file:///s.grm";
  const std::string text =
      "tokens\n"                                   // 0
      "  IDENT 'name'\n"                           // 1
      "  EOI   'end of input'\n"                   // 2
      "scanner\n"                                  // 3
      "  IDENT = letter+ ;\n"                      // 4
      "  letter = [a-z\\u{E9}] ;\n"               // 5
      "  skip = [ \\n] ;\n"                        // 6
      "  EOI = end ;\n"                            // 7
      "grammar\n"                                  // 8
      "  S -> IDENT ( IDENT )* ;\n";               // 9
  client.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"text", text}}}});
  client.Take();
  const json doc = Doc(uri);

  // The literal is split before the c because a hexadecimal escape takes in every hex digit that
  // follows, and c is one.
  json r = client.Request("korvane/try", {{"textDocument", doc}, {"input", "ab\n \xC3\xA9" "c"}});
  const json& tried = r["result"];
  EXPECT_EQ(tried["text"], true) << r.dump();
  EXPECT_EQ(tried["accepted"], true) << r.dump();
  ASSERT_EQ(tried["tree"]["children"].size(), 2u) << r.dump();
  EXPECT_EQ(tried["tree"]["children"][1]["text"], "\xC3\xA9" "c");
  EXPECT_EQ(tried["tree"]["children"][1]["line"], 2);
  EXPECT_EQ(tried["tree"]["children"][1]["column"], 2);
  r = client.Request("korvane/try", {{"textDocument", doc}, {"input", "ab \xC3\xA9X"}});
  EXPECT_EQ(r["result"]["failure"]["kind"], "lexical") << r.dump();
  // Counted in code points: a, b, the blank and é come first, so X is in column 5. In bytes it
  // would be 6, since é takes two.
  EXPECT_EQ(r["result"]["failure"]["column"], 5) << r.dump();
  EXPECT_EQ(r["result"]["failure"]["message"], "unexpected character 'X'") << r.dump();

  // From the token in the grammar to its rule; the rule on hover.
  r = client.Request("textDocument/definition", At(uri, 9, 8));
  EXPECT_EQ(r["result"]["range"], Range(4, 2, 4, 7)) << r.dump();
  r = client.Request("textDocument/definition", At(uri, 4, 11));
  EXPECT_EQ(r["result"]["range"], Range(5, 2, 5, 8)) << r.dump();
  r = client.Request("textDocument/hover", At(uri, 9, 8));
  EXPECT_NE(r["result"]["contents"]["value"].get<std::string>().find("rule: IDENT = letter+ ;"), std::string::npos)
      << r.dump();

  r = client.Request("textDocument/documentSymbol", {{"textDocument", doc}});
  // The scanner section stands between the tokens and the productions, as it does in the text;
  // without one the outline has two entries.
  ASSERT_EQ(r["result"].size(), 3u) << r.dump();
  EXPECT_EQ(r["result"][1]["name"], "scanner");
  EXPECT_EQ(r["result"][1]["children"].size(), 4u) << r.dump();

  // The class [a-z\u{E9}] on line 5, coloured as a regular expression.
  r = client.Request("textDocument/semanticTokens/full", {{"textDocument", doc}});
  const json& data = r["result"]["data"];
  std::uint32_t line = 0, start = 0;
  bool found = false;
  for (std::size_t i = 0; i + 5 <= data.size(); i += 5) {
    line += data[i].get<std::uint32_t>();
    start = data[i] == 0 ? start + data[i + 1].get<std::uint32_t>() : data[i + 1].get<std::uint32_t>();
    if (line == 5 && start == 11) found = data[i + 2] == 11 && data[i + 3] == 9;  // length, type
  }
  EXPECT_TRUE(found) << data.dump();
}

}  // namespace
