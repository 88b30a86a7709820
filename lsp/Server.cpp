/*
 * Runs the language server over two threads. The thread that calls Feed parses each message,
 * applies notifications to the open documents at once and queues requests; one worker thread
 * answers the requests in order and publishes findings when a document's delay is over. Both kinds
 * of work go through a cache that keeps one analysis per document, valid for one revision of its
 * text. Lock guards the documents, the queue and the worker's flags, Wake rouses the worker, and
 * Idle tells Flush that it may look again. A request is refused until initialize has been
 * answered.
 */
#include "Server.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "Korvane.h"
#include "Positions.h"

using nlohmann::json;

namespace {

// The codes from -32700 to -32603 are those of JSON-RPC; the other three are added by the Language
// Server Protocol.
constexpr int ParseError = -32700;
constexpr int InvalidRequest = -32600;
constexpr int MethodNotFound = -32601;
constexpr int InvalidParams = -32602;
constexpr int InternalError = -32603;
constexpr int ServerNotInitialized = -32002;
constexpr int RequestFailed = -32803;
constexpr int RequestCancelled = -32800;

// A request that ends with an error response.
struct TRpcError {
  int Code;
  std::string Message;
};

// Invalid UTF-8 is replaced instead of raising an exception, since a message may quote bytes that
// came from a document or a path.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Lookups can be nested without checks, because a missing member, or a value that is not an
// object, gives the shared null. The result refers into object, which must therefore outlive it.
const json& Field(const json& object, const char* name) {
  static const json Null;
  if (!object.is_object()) return Null;
  auto it = object.find(name);
  return it == object.end() ? Null : *it;
}

std::int64_t Integer(const json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), INT64_MAX));
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Converting a double outside the range of the integer is undefined, so large values are
    // caught first: 1e20 becomes a very large number, -1e20 becomes 0. The condition is negated so
    // that a NaN lands here too. Within the range the fraction is cut off, 2.7 to 2.
    if (!(d > -1e15 && d < 1e15)) return d > 0 ? INT64_MAX / 2 : 0;
    return static_cast<std::int64_t>(d);
  }
  return 0;
}

std::string DocumentUri(const json& params) {
  const json& uri = Field(Field(params, "textDocument"), "uri");
  if (!uri.is_string()) throw TRpcError{InvalidParams, "textDocument.uri is missing"};
  return uri.get<std::string>();
}

json Position(const TPositions& positions, std::uint32_t offset) {
  TLspPosition p = positions.Position(offset);
  return {{"line", p.Line}, {"character", p.Character}};
}

json Range(const TPositions& positions, TRange range) {
  // The end is never before the start, even when the range given is reversed: 8 to 5 becomes the
  // empty range at 8.
  return {{"start", Position(positions, range.Begin)}, {"end", Position(positions, std::max(range.Begin, range.End))}};
}

std::uint32_t Offset(const TPositions& positions, const json& position) {
  // A missing line or character counts as 0, so without a position the result is offset 0. A
  // handler that must tell the two apart has to test the position itself.
  return positions.Offset(Integer(Field(position, "line")), Integer(Field(position, "character")));
}

// {"character":..,"line":..}
void AppendPosition(std::string& out, const TPositions& positions, std::uint32_t offset) {
  const TLspPosition p = positions.Position(offset);
  out += R"({"character":)";
  AppendJsonNumber(out, p.Character);
  out += R"(,"line":)";
  AppendJsonNumber(out, p.Line);
  out += '}';
}

// {"end":..,"start":..}
void AppendRange(std::string& out, const TPositions& positions, TRange range) {
  out += R"({"end":)";
  AppendPosition(out, positions, std::max(range.Begin, range.End));
  out += R"(,"start":)";
  AppendPosition(out, positions, range.Begin);
  out += '}';
}

// A finding as the protocol's Diagnostic, written as text: a document may
// have a finding on every line, and they are all published after each
// change. The keys in the order of the JSON library's objects, as the
// other messages have them. uriJson is the document's URI in JSON already.
void AppendDiagnostic(std::string& out, const TDiagnostic& d, const TPositions& positions, std::string_view uriJson,
                      const std::string& manual) {
  // The commas rest on "message" being there in every finding: each optional member before it ends
  // with a comma, and each one after it begins with one. A new member must follow the same pattern
  // for its place.
  out += '{';
  if (d.Warning) {
    const std::string_view option = d.Option();
    out += R"("code":)";
    AppendJsonString(out, option);
    out += ',';
    if (const std::string link = ManualLink(manual, option); !link.empty()) {
      out += R"("codeDescription":{"href":)";
      AppendJsonString(out, link);
      out += "},";
    }
  }
  std::string message = d.Message();
  if (!d.Example().empty()) {
    // The example goes out twice: joined with spaces in the message, for people, and as a list of
    // tokens under "data", for a client that wants to use it.
    message += "\nexample input:";
    for (const std::string& token : d.Example()) message += ' ' + token;
    out += R"("data":{"example":)";
    AppendJsonStrings(out, d.Example());
    out += "},";
  }
  out += R"("message":)";
  AppendJsonString(out, message);
  out += R"(,"range":)";
  // The protocol requires a range, so a finding without one is shown at the very start of the
  // document.
  AppendRange(out, positions, d.HasRange ? d.Range : TRange{0, 0});
  if (!d.Notes().empty()) {
    out += R"(,"relatedInformation":[)";
    bool first = true;
    for (const TNote& note : d.Notes()) {
      if (!first) out += ',';
      first = false;
      out += R"({"location":{"range":)";
      AppendRange(out, positions, note.Range);
      out += R"(,"uri":)";
      out += uriJson;
      out += R"(},"message":)";
      AppendJsonString(out, note.Message);
      out += '}';
    }
    out += ']';
  }
  out += R"(,"severity":)";
  // The protocol's severities: 1 is an error, 2 a warning and 3 an information.
  AppendJsonNumber(out, d.Severity == TSeverity::Error ? 1 : d.Severity == TSeverity::Warning ? 2 : 3);
  out += R"(,"source":"korvane"})";
}

json Diagnostic(const TDiagnostic& d, const TPositions& positions, const std::string& uri, const std::string& manual) {
  std::string uriJson, text;
  AppendJsonString(uriJson, uri);
  AppendDiagnostic(text, d, positions, uriJson, manual);
  // Built from the same text as the published finding, so that the two cannot drift apart.
  return json::parse(text);
}

}  // namespace

TServer::TServer(std::ostream& out, TServerOptions options)
    : Options(options), Writer(out), Reader(options.MaxMessageBytes), Manual(options.Manual) {
  // Started in the body, when all members have been constructed, since the loop uses them from its
  // first step. An exception that left the thread's function would end the process, hence the
  // catch around everything.
  Worker = std::thread([this] {
    try {
      RunWithLargeStack([this] { WorkerLoop(); });
    } catch (...) {
      // The loop catches what its jobs raise; nothing is left to report.
    }
  });
}

TServer::~TServer() {
  {
    // Set under Lock: otherwise the worker could test the flag, miss the change and the wake-up,
    // and then sleep for good while the destructor waits in join. Requests still queued are
    // answered before join returns, unless the server is paused, so the output stream has to
    // outlive the server.
    std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Wake.notify_all();
  Worker.join();
}

bool TServer::Feed(const char* data, std::size_t size) {
  if (ExitReceived) return false;
  Reader.Feed(data, size);
  TFrame frame;
  // One piece may complete several messages. After "exit" the rest are left unread, and the result
  // tells the caller to stop feeding.
  while (!ExitReceived && Reader.Next(frame)) {
    switch (frame.Kind) {
      case TFrame::TKind::Message:
        Dispatch(frame.Body);
        break;
      case TFrame::TKind::BadHeader:
        Log(1, "korvane-lsp: bad message header: " + frame.Body);
        break;
      case TFrame::TKind::TooLarge:
        Log(1, "korvane-lsp: " + frame.Body + " (larger than the limit)");
        break;
    }
  }
  return !ExitReceived;
}

void TServer::Respond(const json& id, json result) {
  Writer.Write(Dump({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
}

void TServer::RespondError(const json& id, int code, const std::string& message) {
  Writer.Write(Dump({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}));
}

void TServer::Notify(const std::string& method, json params) {
  Writer.Write(Dump({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}));
}

void TServer::Log(int type, const std::string& message) {
  Notify("window/logMessage", {{"type", type}, {"message", message}});
}

void TServer::Dispatch(const std::string& body) {
  // With exceptions switched off, bad JSON comes back as a discarded value, to be answered with a
  // null id because none could be read.
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    RespondError(nullptr, ParseError, "the message is not valid JSON");
    return;
  }
  const json& method = Field(message, "method");
  const bool hasId = message.is_object() && message.contains("id");
  // An id that is present but null still makes the message a request and gets an answer; only a
  // message without the member is a notification. An id such as 1.5, true or a list is refused
  // below.
  const json id = hasId ? message["id"] : json(nullptr);
  if (!message.is_object() || (hasId && !id.is_string() && !id.is_number_integer() && !id.is_number_unsigned() &&
                               !id.is_null())) {
    RespondError(nullptr, InvalidRequest, "not a JSON-RPC request");
    return;
  }
  if (!method.is_string()) {
    if (hasId && !message.contains("result") && !message.contains("error"))
      RespondError(id, InvalidRequest, "the request has no method");
    return;  // a response to a request of ours: none are sent
  }
  const std::string name = method.get<std::string>();
  const json& params = Field(message, "params");
  // A notification takes effect here, on the reading thread, while a request waits for the worker.
  // A request is thus answered from the text as it is when its turn comes, including changes read
  // after it.
  if (!hasId) {
    HandleNotification(name, params);
    return;
  }
  if (name == "initialize") {
    if (Initialized) {
      RespondError(id, InvalidRequest, "initialize was already received");
      return;
    }
    // The flag is set only after the answer is written, so no queued request can be answered ahead
    // of it.
    Respond(id, Initialize(params));
    Initialized = true;
    return;
  }
  if (!Initialized) {
    RespondError(id, ServerNotInitialized, "the server is not initialized");
    return;
  }
  if (ShutdownRequested) {
    RespondError(id, InvalidRequest, "the server is shutting down");
    return;
  }
  // The flag refuses later requests from now on, but shutdown itself still goes through the queue,
  // so its answer follows those of the requests before it.
  if (name == "shutdown") ShutdownRequested = true;
  {
    std::lock_guard<std::mutex> guard(Lock);
    Jobs.push_back({id, name, params});
  }
  Wake.notify_all();
}

json TServer::Initialize(const json& params) {
  const json& capabilities = Field(params, "capabilities");
  const json& encodings = Field(Field(capabilities, "general"), "positionEncodings");
  // Utf8 and Markdown are set here and nowhere else, before a request can be queued or a document
  // opened. The worker can therefore read them without Lock. UTF-16 is the protocol's default,
  // which applies unless the client offers UTF-8.
  Utf8 = encodings.is_array() && std::find(encodings.begin(), encodings.end(), json("utf-8")) != encodings.end();
  const json& formats = Field(Field(Field(capabilities, "textDocument"), "hover"), "contentFormat");
  // The client lists its formats in order of preference, so only the first one counts.
  Markdown = formats.is_array() && !formats.empty() && formats[0] == "markdown";
  ReadSettings(Field(params, "initializationOptions"));
  // SemanticTokens sends indexes into this list, 0 for "keyword" up to 9 for "regexp". Reordering
  // or inserting a name here requires the same change in the switch there.
  json legend = {{"tokenTypes", {"keyword", "type", "function", "variable", "string", "comment", "macro", "operator", "property", "regexp"}},
                 {"tokenModifiers", json::array()}};
  json result;
  // The value 2 for "change" asks for incremental changes, which is why didChange has to handle
  // ranges. A capability listed here needs its method in the table in Answer.
  result["capabilities"] = {
      {"positionEncoding", Utf8 ? "utf-8" : "utf-16"},
      {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"documentHighlightProvider", true},
      {"hoverProvider", true},
      {"documentSymbolProvider", true},
      {"completionProvider", json::object()},
      {"renameProvider", {{"prepareProvider", true}}},
      {"semanticTokensProvider", {{"legend", legend}, {"full", true}}},
      {"foldingRangeProvider", true},
      {"codeActionProvider",
       {{"codeActionKinds", {"quickfix", "refactor.inline", "refactor.extract", "refactor.rewrite"}}}},
      {"executeCommandProvider", {{"commands", {"korvane.compile"}}}},
      // The requests of Korvane's own (the manual's section on editors).
      {"experimental", {{"korvane", {{"generatedParser", true}, {"diagram", {{"themes", {"light", "dark"}}}}, {"try", true}}}}},
  };
  result["serverInfo"] = {{"name", "korvane-lsp"}, {"version", "1.0"}};
  return result;
}

void TServer::HandleNotification(const std::string& method, const json& params) {
  // Comes before the test for initialize, so that a client can end the server at any time.
  if (method == "exit") {
    ExitReceived = true;
    return;
  }
  if (!Initialized) return;
  if (method == "$/cancelRequest") {
    const json& id = Field(params, "id");
    bool found = false;
    {
      // Only a request still in the queue can be cancelled. One the worker has taken is no longer
      // there and gets its normal answer, so each id is answered once. Shutdown is kept, because
      // its flag is already set and the client waits for its reply.
      std::lock_guard<std::mutex> guard(Lock);
      for (auto it = Jobs.begin(); it != Jobs.end(); ++it)
        if (it->Id == id && it->Method != "shutdown") {
          Jobs.erase(it);
          found = true;
          break;
        }
    }
    if (found) RespondError(id, RequestCancelled, "the request was cancelled");
    return;
  }
  if (method == "workspace/didChangeConfiguration") {
    ReadSettings(Field(Field(params, "settings"), "korvane"));
    return;
  }
  if (method != "textDocument/didOpen" && method != "textDocument/didChange" && method != "textDocument/didClose")
    return;
  const json& uriValue = Field(Field(params, "textDocument"), "uri");
  if (!uriValue.is_string()) {
    Log(1, "korvane-lsp: " + method + " without textDocument.uri");
    return;
  }
  const std::string uri = uriValue.get<std::string>();
  std::unique_lock<std::mutex> lock(Lock);
  if (method == "textDocument/didClose") {
    // The empty list is sent with Lock held. PublishDiagnostics also checks and writes under Lock,
    // so findings of the closed document cannot appear after this message has cleared them.
    Documents.erase(uri);
    Notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
    return;
  }
  TDocument* document = nullptr;
  if (method == "textDocument/didOpen") {
    const json& text = Field(Field(params, "textDocument"), "text");
    // Opening a URI that is already open replaces its text and keeps the one entry.
    document = &Documents[uri];
    document->Text = text.is_string() ? text.get<std::string>() : std::string();
  } else {
    auto it = Documents.find(uri);
    if (it == Documents.end()) {
      lock.unlock();
      Log(2, "korvane-lsp: didChange for a document that is not open: " + uri);
      return;
    }
    document = &it->second;
    const json& changes = Field(params, "contentChanges");
    if (changes.is_array()) {
      for (const json& change : changes) {
        const json& text = Field(change, "text");
        if (!text.is_string()) continue;
        const json& range = Field(change, "range");
        // A change without a range carries the whole new text.
        if (!range.is_object()) {
          document->Text = text.get<std::string>();
          continue;
        }
        // Built anew for each change, because a range refers to the text as the changes before it
        // left it. Both offsets are taken before the replacement, which invalidates the view that
        // positions holds.
        TPositions positions(document->Text, Utf8);
        std::uint32_t begin = Offset(positions, Field(range, "start"));
        std::uint32_t end = Offset(positions, Field(range, "end"));
        // A reversed range would otherwise make the unsigned length below wrap around.
        if (end < begin) std::swap(begin, end);
        document->Text.replace(begin, end - begin, text.get<std::string>());
      }
    }
  }
  // The counter is shared by all documents and only grows, so a document closed and opened again
  // cannot match an analysis cached for its earlier text. Version is the client's own number and
  // is merely sent back with the findings.
  document->Revision = ++Revisions;
  document->Version = Integer(Field(Field(params, "textDocument"), "version"));
  // Each change starts the delay afresh: with a delay of 200 ms, changes at 0 and 150 ms lead to
  // one analysis, at 350 ms.
  document->Due = std::chrono::steady_clock::now() + Options.DiagnosticsDelay;
  document->DiagnosticsPending = true;
  const bool tooLarge = document->Text.size() > Options.MaxDocumentBytes;
  lock.unlock();
  Wake.notify_all();
  if (tooLarge) Log(1, "korvane-lsp: " + uri + " is too large to analyse");
}

void TServer::ReadSettings(const json& settings) {
  const json& given = Field(settings, "manual");
  // Both settings start from their defaults, not from their current values, so a configuration
  // that leaves one out resets it. A value that cannot be used is logged and has the same effect.
  std::string manual = Options.Manual;
  if (given.is_string() && !given.get<std::string>().empty()) {
    manual = ManualUri(given.get<std::string>());
    if (manual.empty()) {
      Log(2, "korvane-lsp: the setting manual is neither a URI nor an absolute path: " + given.get<std::string>());
      manual = Options.Manual;
    }
  }
  std::int32_t nodes = 2;
  if (const json& n = Field(settings, "nodes"); n.is_number_integer()) {
    // Compared as a 64-bit number before it is narrowed; narrowed first, 4294967298 would turn
    // into 2.
    const auto value = n.get<std::int64_t>();
    if (value >= MinNodes && value <= MaxNodes) {
      nodes = static_cast<std::int32_t>(value);
    } else {
      Log(2, "korvane-lsp: the setting nodes takes a number from " + std::to_string(MinNodes) + " to " +
                 std::to_string(MaxNodes) + ": " + n.dump());
    }
  } else if (!n.is_null()) {
    Log(2, "korvane-lsp: the setting nodes takes a number: " + n.dump());
  }
  {
    std::lock_guard<std::mutex> guard(Lock);
    // Clients may send the same settings again; without this test each time would republish the
    // findings of every open document.
    if (manual == Manual && nodes == Nodes) return;
    Manual = manual;
    // A new node count changes the result of an analysis, so each document gets a new revision,
    // which makes its cache entry stale. A new manual address changes only the links, so the
    // analysis is reused and the findings are just written again.
    if (nodes != Nodes) {
      Nodes = nodes;
      // Every analysis so far counted the node variables before.
      for (auto& [uri, document] : Documents) document.Revision = ++Revisions;
    }
    // The findings published so far link to the manual before, or were
    // made with the count before.
    const auto now = std::chrono::steady_clock::now();
    for (auto& [uri, document] : Documents) {
      document.DiagnosticsPending = true;
      document.Due = now;
    }
  }
  Wake.notify_all();
}

void TServer::Pause(bool paused) {
  {
    // While paused, the worker starts neither a request nor a publication; both stay pending. A
    // Flush called with work outstanding therefore waits until the pause ends or the server stops.
    std::lock_guard<std::mutex> guard(Lock);
    Paused = paused;
  }
  Wake.notify_all();
}

void TServer::Flush() {
  std::unique_lock<std::mutex> lock(Lock);
  // Makes the worker disregard the time each document is due, so that Flush does not have to sit
  // out the delay.
  FlushAll = true;
  Wake.notify_all();
  // Busy has to be part of the test: the worker takes a request off the queue, or clears a
  // document's pending flag, before it does the work, so the queue and the flags alone would look
  // finished too early.
  Idle.wait(lock, [this] {
    return Stopping || (Jobs.empty() && !Busy &&
                        std::none_of(Documents.begin(), Documents.end(),
                                     [](const auto& d) { return d.second.DiagnosticsPending; }));
  });
  FlushAll = false;
}

void TServer::WorkerLoop() {
  std::unique_lock<std::mutex> lock(Lock);
  for (;;) {
    // Requests already read are answered before the worker stops.
    if (Stopping && (Paused || Jobs.empty())) return;
    // Requests go before findings. Only one is taken per round, and every condition is looked at
    // again afterwards, since anything may have changed while Lock was released.
    if (!Paused && !Jobs.empty()) {
      TJob job = std::move(Jobs.front());
      Jobs.pop_front();
      // Set before Lock is released, so that Flush never sees an empty queue while its last
      // request is still running.
      Busy = true;
      lock.unlock();
      RunJob(job);
      lock.lock();
      Busy = false;
      Idle.notify_all();
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    // A copy of the key, because the document may be closed, and its entry erased, while the
    // worker runs without Lock.
    std::string due;
    auto wakeAt = std::chrono::steady_clock::time_point::max();
    for (auto& [uri, document] : Documents) {
      if (!document.DiagnosticsPending) continue;
      if (FlushAll || document.Due <= now) {
        due = uri;
        break;
      }
      wakeAt = std::min(wakeAt, document.Due);
    }
    if (!due.empty() && !Paused) {
      // Cleared before the analysis, not after it: a change that arrives meanwhile sets it again
      // and gets a publication of its own. Cleared afterwards, that change would be lost.
      Documents[due].DiagnosticsPending = false;
      Busy = true;
      lock.unlock();
      PublishDiagnostics(due);
      lock.lock();
      Busy = false;
      Idle.notify_all();
      continue;
    }
    // Reached when there is nothing to start now. A waiting Flush tests its condition again, which
    // may have come true without any work, as when the last pending document was closed.
    Idle.notify_all();
    // The maximum means that no document is waiting for its time, so only a wake-up can bring
    // work. Waking without cause does no harm, as the loop examines everything again.
    if (wakeAt == std::chrono::steady_clock::time_point::max())
      Wake.wait(lock);
    else
      Wake.wait_until(lock, wakeAt);
  }
}

void TServer::PublishDiagnostics(const std::string& uri) {
  std::string uriJson;
  AppendJsonString(uriJson, uri);
  std::string manual;
  {
    // Copied under Lock, since a change of settings can replace it from the reading thread during
    // the analysis.
    std::lock_guard<std::mutex> guard(Lock);
    manual = Manual;
  }
  // The message is written as text as it goes, in the order of the JSON
  // library's keys.
  std::string body = R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[)";
  // Where the list of findings begins: a body longer than this already holds one, so the next
  // needs a comma.
  const std::size_t listStart = body.size();
  std::uint64_t revision = 0;
  try {
    const TCompilation* c = Analysed(uri, revision);
    // An estimate that spares repeated growth for long lists; the text may still become longer.
    body.reserve(listStart + FindingsOf(*c).size() * 512 + uriJson.size() + 64);
    TPositions positions(SourceOf(*c)->Bytes(), Utf8);
    for (const TDiagnostic& d : FindingsOf(*c)) {
      if (body.size() > listStart) body += ',';
      AppendDiagnostic(body, d, positions, uriJson, manual);
    }
  } catch (const TRpcError& error) {
    if (error.Code == InvalidParams) return;  // closed meanwhile
    body.resize(listStart);
  } catch (const std::exception& error) {
    Log(1, std::string("korvane-lsp: the analysis failed: ") + error.what());
    return;
  }
  // Published only when the text is still the one analysed: a later change
  // has its own turn.
  std::lock_guard<std::mutex> guard(Lock);
  auto it = Documents.find(uri);
  if (it == Documents.end() || it->second.Revision != revision) return;
  body += R"(],"uri":)";
  body += uriJson;
  // Integer turns a missing version into 0, so 0 is taken as none, and the optional member is left
  // out.
  if (it->second.Version != 0) {
    body += R"(,"version":)";
    AppendJsonNumber(body, it->second.Version);
  }
  body += "}}";
  // Lock is still held from the revision check, so that neither a change nor a close can come
  // between the check and the write.
  Writer.Write(body);
}

// Returns the analysis of the document's current text, from the cache if the revision still
// matches. The pointer belongs to the cache and holds until a later call replaces or erases the
// entry, so a caller must finish with it before the next call. Throws InvalidParams for a document
// that is not open and RequestFailed for one over the size limit.
const TCompilation* TServer::Analysed(const std::string& uri, std::uint64_t& revision) {
  std::string text;
  TCompileOptions options;
  {
    std::lock_guard<std::mutex> guard(Lock);
    options.NodesPerLeaf = Nodes;
    options.WriteOutput = false;
    auto it = Documents.find(uri);
    if (it == Documents.end()) throw TRpcError{InvalidParams, "the document is not open: " + uri};
    if (it->second.Text.size() > Options.MaxDocumentBytes)
      throw TRpcError{RequestFailed, "the document is too large to analyse"};
    revision = it->second.Revision;
    auto cached = Cache.find(uri);
    // The pointer is tested as well as the revision, because an analysis that threw leaves an
    // entry without one.
    if (cached != Cache.end() && cached->second.Revision == revision && cached->second.Compilation)
      return cached->second.Compilation.get();
    // The text is copied together with its revision, so that the long analysis can run without
    // Lock while the client goes on editing.
    text = it->second.Text;
    // Forget the analyses of documents that were closed.
    for (auto c = Cache.begin(); c != Cache.end();)
      c = Documents.count(c->first) ? std::next(c) : Cache.erase(c);
  }
  // Used without Lock, as only the worker's calls reach the cache. Moving a call to another thread
  // would break that.
  TCached& entry = Cache[uri];
  // The old analysis is released before the new one is made, so that the two are not held in
  // memory together.
  entry.Compilation.reset();
  // The names of a generated program and scanner unit are those korvanec
  // gives by default: after the grammar file's.
  if (uri.rfind("file:", 0) == 0) options.ParserFile = FilePathOfUri(uri);
  entry.Compilation = AnalyseGrammar(std::move(text), options);
  // The revision read along with the text, not the current one: if the text changed meanwhile, the
  // numbers differ and the next call analyses again.
  entry.Revision = revision;
  return entry.Compilation.get();
}

void TServer::RunJob(TJob& job) {
  // Whatever the handler throws becomes an error response, so the client is not left waiting and
  // the worker lives on to take the next request.
  try {
    TAnswer answer = Answer(job.Method, job.Params);
    if (answer.Text) {
      // Such an answer is JSON already and is inserted as it stands, without the cost of parsing a
      // long text only to write it again.
      Writer.Write("{\"jsonrpc\":\"2.0\",\"id\":" + Dump(job.Id) + ",\"result\":" + *answer.Text + "}");
    } else {
      Respond(job.Id, std::move(answer.Value));
    }
  } catch (const TRpcError& error) {
    RespondError(job.Id, error.Code, error.Message);
  } catch (const std::exception& error) {
    RespondError(job.Id, InternalError, error.what());
  } catch (...) {
    RespondError(job.Id, InternalError, "internal error");
  }
}

namespace {

// The outline as groups, the tokens, the rules of the scanner section (when
// the grammar has one) and the productions, each holding its symbols in the
// order of the text.
json SymbolsOf(const TCompilation& c, const TPositions& positions) {
  // Kind holds the protocol's symbol kinds, where 3 is a namespace. The order of the groups is the
  // order in which they are shown, and index below selects one of them.
  struct TGroup {
    const char* Name;
    int Kind;
    json Children = json::array();
    TRange Span{0, 0};
    bool Any = false;
  } groups[3] = {{"tokens", 3}, {"scanner", 3}, {"grammar", 3}};
  for (const TOutlineItem& item : Outline(c)) {
    int index = 2, kind = 12;  // a production: a function
    if (item.Kind == TOutlineItem::TKind::Token) {
      index = 0;
      kind = 14;  // a constant
    } else if (item.Kind == TOutlineItem::TKind::ScannerRule) {
      index = 1;
      kind = 8;  // a field
    }
    TGroup& group = groups[index];
    // The protocol does not allow an empty name, so a nameless item is shown as "?".
    json symbol = {{"name", item.Name.empty() ? std::string("?") : item.Name},
                   {"kind", kind},
                   {"range", Range(positions, item.Range)},
                   {"selectionRange", Range(positions, item.NameRange)}};
    if (!item.Detail.empty()) symbol["detail"] = item.Detail;
    group.Children.push_back(std::move(symbol));
    // The group's span grows to cover all its items, as a parent's range has to contain those of
    // its children: items at 10 to 20 and 5 to 12 give 5 to 20. The first item sets the span, or
    // the initial 0 would always be its start.
    group.Span = group.Any ? TRange{std::min(group.Span.Begin, item.Range.Begin), std::max(group.Span.End, item.Range.End)}
                           : item.Range;
    group.Any = true;
  }
  json out = json::array();
  for (TGroup& group : groups) {
    if (!group.Any) continue;
    // The selection range has to lie inside the range; the empty one at its start does, whatever
    // the items are.
    out.push_back({{"name", group.Name},
                   {"kind", group.Kind},
                   {"range", Range(positions, group.Span)},
                   {"selectionRange", Range(positions, {group.Span.Begin, group.Span.Begin})},
                   {"children", std::move(group.Children)}});
  }
  return out;
}

json SemanticTokens(const TSourceText& source, const TPositions& positions) {
  json data = json::array();
  std::uint32_t lastLine = 0, lastStart = 0;
  for (const TLexeme& lexeme : Lex(source)) {
    int type = -1;
    // The numbers are indexes into the legend sent by Initialize. A lexeme that keeps -1 is not
    // coloured.
    switch (lexeme.Kind) {
      case TLexeme::TKind::Keyword: case TLexeme::TKind::Dollar: type = 0; break;
      case TLexeme::TKind::TokenName: type = 1; break;
      case TLexeme::TKind::ProductionName: type = 2; break;
      case TLexeme::TKind::UndefinedName: type = 3; break;
      case TLexeme::TKind::Literal: type = 4; break;
      case TLexeme::TKind::Comment: type = 5; break;
      case TLexeme::TKind::CodeBlock: type = 6; break;
      case TLexeme::TKind::Operator: type = 7; break;
      case TLexeme::TKind::FragmentName: type = 8; break;
      case TLexeme::TKind::Class: type = 9; break;
      case TLexeme::TKind::Other: break;
    }
    // Empty lexemes are dropped here also because the last byte is looked up as End - 1 below. End
    // itself would be wrong: for a lexeme that ends with its line break it already lies on the
    // next line.
    if (type < 0 || lexeme.Range.End <= lexeme.Range.Begin) continue;
    // One entry per line, for clients without multi-line tokens.
    const std::uint32_t first = positions.LineOf(lexeme.Range.Begin);
    const std::uint32_t last = positions.LineOf(lexeme.Range.End - 1);
    for (std::uint32_t line = first; line <= last; ++line) {
      const std::uint32_t begin = std::max(lexeme.Range.Begin, positions.LineStart(line));
      const std::uint32_t end = std::min(lexeme.Range.End, positions.LineEnd(line));
      // Nothing is sent for an empty line within a longer lexeme, such as a blank line in a
      // comment.
      if (end <= begin) continue;
      const std::uint32_t start = positions.Units(positions.LineStart(line), begin);
      const std::uint32_t length = positions.Units(begin, end);
      data.push_back(line - lastLine);
      data.push_back(line == lastLine ? start - lastStart : start);
      data.push_back(length);
      data.push_back(type);
      data.push_back(0);
      lastLine = line;
      lastStart = start;
    }
  }
  return {{"data", std::move(data)}};
}

json Edit(const TPositions& positions, TRange range, const std::string& text) {
  return {{"range", Range(positions, range)}, {"newText", text}};
}

json Edits(const TPositions& positions, const std::vector<TTextEdit>& edits) {
  json out = json::array();
  for (const TTextEdit& edit : edits) out.push_back(Edit(positions, edit.Range, edit.Text));
  return out;
}

// The kind of a code action, as the protocol names it.
const char* ActionKind(TFixKind kind) {
  switch (kind) {
    case TFixKind::QuickFix: break;
    case TFixKind::Inline: return "refactor.inline";
    case TFixKind::Extract: return "refactor.extract";
    case TFixKind::Rewrite: return "refactor.rewrite";
  }
  return "quickfix";
}

// The client wants actions of kind: it names no kinds (context.only), or
// one it names is kind or a kind kind is under ("refactor" for
// "refactor.inline").
bool Wanted(const json& only, std::string_view kind) {
  if (!only.is_array()) return true;
  for (const json& entry : only) {
    if (!entry.is_string()) continue;
    const std::string& wanted = entry.get_ref<const std::string&>();
    // The dot is required so that only whole parts match: "refactor" covers "refactor.inline", but
    // "refactor.in" does not.
    if (kind == wanted || (kind.size() > wanted.size() && kind.starts_with(wanted) && kind[wanted.size()] == '.'))
      return true;
  }
  return false;
}

// The quick fixes of the findings that touch the range, one action for the
// findings that the same edits resolve; then the refactorings at the range.
// An extracted production gets a fresh name that the user may rename: the
// protocol has no command every client knows to start a rename, so the
// action carries none.
json CodeActions(const TCompilation& c, const TPositions& positions, const std::string& uri, const json& params,
                 const std::string& manual) {
  const json& range = Field(params, "range");
  const std::uint32_t begin = Offset(positions, Field(range, "start"));
  // A missing or reversed end gives an empty range at begin, that is, a bare cursor position.
  const std::uint32_t end = std::max(begin, Offset(positions, Field(range, "end")));
  const json& only = Field(Field(params, "context"), "only");
  json actions = json::array();
  const auto action = [&](const TFix& fix) {
    json out = {{"title", fix.Title},
                {"kind", ActionKind(fix.Kind)},
                {"edit", {{"changes", {{uri, Edits(positions, fix.Edits)}}}}}};
    if (fix.Preferred) out["isPreferred"] = true;
    return out;
  };
  if (Wanted(only, "quickfix")) {
    std::map<std::string, std::size_t> byEdits;  // the edits, as JSON, to the action that makes them
    for (const TDiagnostic& d : FindingsOf(c)) {
      // Both ends count as touching. For a finding at 10 to 15, a cursor at 10 or at 15 gets its
      // fixes, and one at 16 does not.
      if (!d.HasRange || d.Range.Begin > end || std::max(d.Range.Begin, d.Range.End) < begin) continue;
      for (const TFix& fix : FixesFor(c, d)) {
        // The index stored is the one the next action will get, since the size is taken before it
        // is appended. If the same edits are known already, the entry stays and points to the
        // earlier action, whose title is kept.
        const auto [it, fresh] = byEdits.try_emplace(Edits(positions, fix.Edits).dump(), actions.size());
        if (fresh) {
          actions.push_back(action(fix));
          actions.back()["diagnostics"] = json::array();
        } else if (fix.Preferred) {
          // One preferred fix among those merged is enough to make the action preferred.
          actions[it->second]["isPreferred"] = true;
        }
        // Runs for new and known edits alike, so the action lists every finding it resolves.
        actions[it->second]["diagnostics"].push_back(Diagnostic(d, positions, uri, manual));
      }
    }
  }
  // Skips the search for refactorings when the client wants none of them; the loop then filters
  // each one by its own kind.
  if (Wanted(only, "refactor.inline") || Wanted(only, "refactor.extract") || Wanted(only, "refactor.rewrite")) {
    for (const TFix& fix : RewritesAt(c, {begin, end}))
      if (Wanted(only, ActionKind(fix.Kind))) actions.push_back(action(fix));
  }
  return actions;
}

}  // namespace

// A request on a document: its URI, the analysis of its current text, the
// text's positions and the offset of params.position (0 when there is none).
struct TServer::TDocumentRequest {
  // Params and Compilation are references, to the job's parameters and into the cache. A request
  // is thus good only while its job runs and must not be kept.
  const json& Params;
  std::string Uri;
  const TCompilation& Compilation;
  TPositions Positions;
  std::uint32_t Offset;
  std::string Manual;  // the URI that findings link to
};

TServer::TAnswer TServer::Answer(const std::string& method, const json& params) {
  // The requests the worker answers, by method; any other is unknown.
  static const std::map<std::string, THandler, std::less<>> Handlers = {
      {"shutdown", &TServer::Shutdown},
      {"workspace/executeCommand", &TServer::ExecuteCommand},
      {"korvane/generatedParser", &TServer::GeneratedParser},
      {"korvane/diagram", &TServer::Diagram},
      {"korvane/try", &TServer::Try},
      {"textDocument/definition", &TServer::Definition},
      {"textDocument/references", &TServer::References},
      {"textDocument/documentHighlight", &TServer::DocumentHighlight},
      {"textDocument/hover", &TServer::Hover},
      {"textDocument/documentSymbol", &TServer::DocumentSymbol},
      {"textDocument/completion", &TServer::Completion},
      {"textDocument/prepareRename", &TServer::PrepareRename},
      {"textDocument/rename", &TServer::Rename},
      {"textDocument/semanticTokens/full", &TServer::SemanticTokensFull},
      {"textDocument/foldingRange", &TServer::FoldingRange},
      {"textDocument/codeAction", &TServer::CodeAction},
  };
  const auto handler = Handlers.find(method);
  if (handler == Handlers.end()) throw TRpcError{MethodNotFound, "unknown method: " + method};
  // An entry sets one of three kinds of handler. Those taking plain parameters run without an open
  // document or an analysis. The others go through Document first, which throws when the URI is
  // missing or the document is not open; one kind returns finished JSON text, the other a value.
  if (handler->second.OnParams != nullptr) return {(this->*handler->second.OnParams)(params), {}};
  if (handler->second.OnDocumentText != nullptr) return {nullptr, (this->*handler->second.OnDocumentText)(Document(params))};
  return {(this->*handler->second.OnDocument)(Document(params)), {}};
}

TServer::TDocumentRequest TServer::Document(const json& params) {
  std::string uri = DocumentUri(params);
  std::uint64_t revision = 0;
  const TCompilation& c = *Analysed(uri, revision);
  TPositions positions(SourceOf(c)->Bytes(), Utf8);
  const std::uint32_t offset = Offset(positions, Field(params, "position"));
  std::string manual;
  {
    // Taken only now, after Analysed has released it: the mutex is not recursive, so calling
    // Analysed with it held would block the worker for good.
    std::lock_guard<std::mutex> guard(Lock);
    manual = Manual;
  }
  return {params, std::move(uri), c, std::move(positions), offset, std::move(manual)};
}

json TServer::Shutdown(const json&) const { return nullptr; }

json TServer::ExecuteCommand(const json& params) const {
  if (Field(params, "command") != "korvane.compile") throw TRpcError{InvalidParams, "unknown command"};
  const json& arguments = Field(params, "arguments");
  if (!arguments.is_array() || arguments.empty() || !arguments[0].is_string())
    throw TRpcError{InvalidParams, "korvane.compile takes the document's URI"};
  // Only the path is handed on, so what gets compiled is the file, not the text held for an open
  // document; changes not yet saved are not passed along.
  const std::string path = FilePathOfUri(arguments[0].get<std::string>());
  if (path.empty()) throw TRpcError{InvalidParams, "korvane.compile needs a file:// URI"};
  const std::string output = ReplaceExtension(path, ".pas");
  std::string log;
  try {
    TCompileOptions options;
    // Read without Lock, through the atomic's own load.
    options.NodesPerLeaf = Nodes.load();
    CompileResult result = Compile(path, output, options, [&log](const std::string& line) { log += line + "\n"; });
    // A compilation that fails is still a successful request, with "succeeded" false and the
    // messages in "log". Only an exception becomes an error response.
    return {{"succeeded", result.Succeeded()}, {"output", output}, {"log", log}};
  } catch (const std::exception& error) {
    throw TRpcError{RequestFailed, error.what()};
  }
}

json TServer::GeneratedParser(const TDocumentRequest& request) const {
  const TCompilation& c = request.Compilation;
  // With errors there is no parser to show, so the first error's message is returned beside an
  // empty text, as a normal result.
  if (HasErrors(c)) {
    for (const TDiagnostic& d : FindingsOf(c))
      if (d.Severity == TSeverity::Error) return {{"text", ""}, {"error", d.Message()}};
  }
  // The findings were analysed without the parser's text: it is written
  // now that it is asked for.
  return {{"text", ParserText(c)}};
}

namespace {

// A position of the protocol: an object with a line and a character.
bool IsPosition(const json& position) {
  return Field(position, "line").is_number() && Field(position, "character").is_number();
}

const char* BoxKind(TDiagramBox::TKind kind) {
  switch (kind) {
    case TDiagramBox::TKind::Token: return "token";
    case TDiagramBox::TKind::Literal: return "literal";
    case TDiagramBox::TKind::Call: return "call";
    case TDiagramBox::TKind::Undefined: return "undefined";
    case TDiagramBox::TKind::Class: return "class";
    case TDiagramBox::TKind::Rule: return "rule";
    case TDiagramBox::TKind::End: return "end";
  }
  return "undefined";
}

}  // namespace

// The diagram of the production at the position, as DiagramProductionAt
// chooses it, drawn as korvanec --diagrams-format=svg draws its file, in
// the colours asked for; and for each box, in the order the SVG draws them,
// what it stands for and where that is defined. In the scanner section, the
// diagram of its rule there, alike ("scanner": true). Null when the grammar
// cannot be read or has no production.
json TServer::Diagram(const TDocumentRequest& request) const {
  // Document has turned a missing position into offset 0 by now, which would silently draw a
  // diagram for the start of the text, so the parameter itself is tested here.
  if (!IsPosition(Field(request.Params, "position")))
    throw TRpcError{InvalidParams, "korvane/diagram takes a position {line, character}"};
  TSvgOptions svg;
  const json& theme = Field(request.Params, "theme");
  if (theme == "light") {
    svg.Theme = TDiagramTheme::Light;
  } else if (theme == "dark") {
    svg.Theme = TDiagramTheme::Dark;
  } else if (!theme.is_null()) {
    throw TRpcError{InvalidParams, "korvane/diagram takes the theme \"light\" or \"dark\""};
  }
  const TCompilation& c = request.Compilation;
  // A null result tells the client that there is nothing to draw; it is not an error.
  if (!GrammarOf(c)) return nullptr;
  const TGrammar& grammar = *GrammarOf(c);
  const std::int32_t index = DiagramProductionAt(grammar, request.Offset);
  if (index < 0) return nullptr;
  const std::int32_t rule = DiagramScannerRule(grammar, index);
  const TDiagram diagram = LayoutDiagram(grammar, *SourceOf(c), index);
  json boxes = json::array();
  for (const TDiagramBox& b : diagram.Boxes) {
    json box = {{"kind", BoxKind(b.Kind)}, {"text", b.Text}, {"range", Range(request.Positions, b.Range)}};
    // The first matching case names the box's target. A negative index means there is none, and
    // such a box gets neither "name" nor "definition".
    if (b.Kind == TDiagramBox::TKind::Rule && b.Rule >= 0 && grammar.Lex) {
      const TLexRule& target = grammar.Lex->Rules[static_cast<std::size_t>(b.Rule)];
      // Diagrams of scanner rules are numbered after the productions: in a grammar with 5
      // productions, rule 2 has the number 7.
      box["name"] = DiagramName(grammar, static_cast<std::int32_t>(grammar.Productions.size()) + b.Rule);
      box["definition"] = Range(request.Positions, target.NameRange);
    } else if (b.Kind == TDiagramBox::TKind::Call && b.Production >= 0) {
      const TProductionDef& callee = grammar.Productions[static_cast<std::size_t>(b.Production)];
      box["name"] = std::string(callee.Name);
      box["definition"] = Range(request.Positions, callee.NameRange);
    } else if (b.Token >= 0) {
      const TTokenDef& token = grammar.Tokens[static_cast<std::size_t>(b.Token)];
      box["name"] = std::string(token.Name);
      box["definition"] = Range(request.Positions, token.NameRange);
    }
    boxes.push_back(std::move(box));
  }
  // Has to come before the production is looked up below, as the number of a scanner rule lies
  // past the end of Productions.
  if (rule >= 0) {
    const TLexRule& r = grammar.Lex->Rules[static_cast<std::size_t>(rule)];
    // Tells the client whether the cursor is really within the rule shown. The end counts as
    // inside, so a cursor just behind the last character still belongs to it.
    const bool inside = request.Offset >= r.Range.Begin && request.Offset <= r.Range.End;
    return {{"production", DiagramName(grammar, index)},
            {"scanner", true},
            {"inside", inside},
            {"range", Range(request.Positions, r.NameRange)},
            {"svg", DiagramSvg(grammar, *SourceOf(c), diagram, svg)},
            {"boxes", std::move(boxes)}};
  }
  const TProductionDef& production = grammar.Productions[static_cast<std::size_t>(index)];
  const bool inside = request.Offset >= production.Range.Begin && request.Offset <= production.Range.End;
  return {{"production", std::string(production.Name)},
          {"inside", inside},
          {"range", Range(request.Positions, production.NameRange)},
          {"svg", DiagramSvg(grammar, *SourceOf(c), diagram, svg)},
          {"boxes", std::move(boxes)}};
}

// The run of the generated parser on the input's tokens, as korvanec --try
// --tree=json prints it, with the places in the grammar of its nodes and
// failure, the words the input is written in ("words"), and whether the
// input is text that the grammar's scanner section reads ("text"). A grammar with
// errors has no parser: {"error", "words"}.
std::string TServer::Try(const TDocumentRequest& request) const {
  const json& input = Field(request.Params, "input");
  if (!input.is_string()) throw TRpcError{InvalidParams, "korvane/try takes the tokens as a string: input"};
  const TCompilation& c = request.Compilation;
  // The words are sent even when the grammar has errors, as long as it could be read, so the
  // client can go on offering them.
  const json words = GrammarOf(c) ? json(TryWords(*GrammarOf(c))) : json::array();
  // Tests every pointer that is dereferenced below, besides the errors themselves.
  if (HasErrors(c) || !GrammarOf(c) || !FactsOf(c))
    return Dump({{"error", "the grammar has errors: there is no parser to try"}, {"words", words}});
  const TGrammar& grammar = *GrammarOf(c);
  const TSourceText inputText(input.get<std::string>());
  const TInterpreter interpreter(grammar, *FactsOf(c));
  const TTryText tried = TryText(c, interpreter, inputText.Bytes());
  TTryJsonExtras extras;
  // Written directly: a run may have a node for every token of a long input.
  extras.GrammarRange = [&request](TRange range) {
    const auto position = [&](std::uint32_t offset) {
      const TLspPosition p = request.Positions.Position(offset);
      return "{\"line\":" + std::to_string(p.Line) + ",\"character\":" + std::to_string(p.Character) + "}";
    };
    return "{\"start\":" + position(range.Begin) + ",\"end\":" + position(std::max(range.Begin, range.End)) + "}";
  };
  extras.Allowed = true;
  // Begins with a comma because it continues an object that already has members.
  extras.More = ",\"words\":" + Dump(words) + ",\"text\":" + (tried.Scanned ? "true" : "false");
  return TryJson({grammar, interpreter, inputText, tried.Tokens, tried.Result}, &extras);
}

json TServer::Definition(const TDocumentRequest& request) const {
  std::optional<TRange> range = DefinitionAt(request.Compilation, request.Offset);
  if (!range) return nullptr;
  return {{"uri", request.Uri}, {"range", Range(request.Positions, *range)}};
}

json TServer::References(const TDocumentRequest& request) const {
  // Compared with true, so that a missing or non-boolean value counts as false instead of raising
  // an exception.
  const bool declaration = Field(Field(request.Params, "context"), "includeDeclaration") == true;
  json out = json::array();
  for (TRange range : ReferencesAt(request.Compilation, request.Offset, declaration))
    out.push_back({{"uri", request.Uri}, {"range", Range(request.Positions, range)}});
  return out;
}

json TServer::DocumentHighlight(const TDocumentRequest& request) const {
  json out = json::array();
  // The declaration is always included here, unlike in References, where the client decides. Kind
  // 1 is a plain textual occurrence, with no distinction between reading and writing.
  for (TRange range : ReferencesAt(request.Compilation, request.Offset, true))
    out.push_back({{"range", Range(request.Positions, range)}, {"kind", 1}});
  return out;
}

json TServer::Hover(const TDocumentRequest& request) const {
  std::string text = HoverAt(request.Compilation, request.Offset);
  if (text.empty()) return nullptr;
  // For Markdown the text is fenced as a code block, so that characters of a grammar such as * and
  // _ are shown and not taken as formatting.
  json hover = {{"contents", {{"kind", Markdown ? "markdown" : "plaintext"},
                              {"value", Markdown ? "```text\n" + text + "\n```" : text}}}};
  if (std::optional<TSymbolAt> symbol = SymbolAt(request.Compilation, request.Offset))
    hover["range"] = Range(request.Positions, symbol->Range);
  return hover;
}

json TServer::DocumentSymbol(const TDocumentRequest& request) const {
  return SymbolsOf(request.Compilation, request.Positions);
}

json TServer::Completion(const TDocumentRequest& request) const {
  json items = json::array();
  for (const TCompletion& completion : CompletionsAt(request.Compilation, request.Offset)) {
    // These are the protocol's completion kinds, a different numbering from the symbol kinds of
    // the outline: here 12 is a value and 14 a keyword, there 12 is a function and 14 a constant.
    // The initial 1 is plain text.
    int kind = 1;
    switch (completion.Kind) {
      case TCompletion::TKind::Token: kind = 21; break;
      case TCompletion::TKind::Literal: kind = 12; break;
      case TCompletion::TKind::Production: kind = 3; break;
      case TCompletion::TKind::Keyword: kind = 14; break;
      case TCompletion::TKind::Fragment: kind = 10; break;
    }
    items.push_back({{"label", completion.Text}, {"kind", kind}});
  }
  // The list is complete, so the client may narrow it by itself as the user types, without asking
  // again.
  return {{"isIncomplete", false}, {"items", std::move(items)}};
}

json TServer::PrepareRename(const TDocumentRequest& request) const {
  const std::optional<TSymbolAt> symbol = RenameTargetAt(request.Compilation, request.Offset);
  // Null tells the client that nothing at this place can be renamed, before it asks the user for a
  // name.
  if (!symbol) return nullptr;
  return {{"range", Range(request.Positions, symbol->Range)}, {"placeholder", symbol->Name}};
}

json TServer::Rename(const TDocumentRequest& request) const {
  const json& newNameValue = Field(request.Params, "newName");
  // A new name that is not a string is passed on as an empty one, and any refusal comes back as
  // text, which becomes the error the user sees. All edits go to the request's own document.
  const TRename rename = RenameAt(request.Compilation, request.Offset,
                                  newNameValue.is_string() ? newNameValue.get<std::string>() : std::string());
  if (!rename.Refusal.empty()) throw TRpcError{RequestFailed, rename.Refusal};
  return {{"changes", {{request.Uri, Edits(request.Positions, rename.Edits)}}}};
}

json TServer::SemanticTokensFull(const TDocumentRequest& request) const {
  return SemanticTokens(*SourceOf(request.Compilation), request.Positions);
}

json TServer::FoldingRange(const TDocumentRequest& request) const {
  json out = json::array();
  for (TRange range : FoldingRanges(*SourceOf(request.Compilation))) {
    const std::uint32_t first = request.Positions.LineOf(range.Begin);
    const std::uint32_t last = request.Positions.LineOf(std::max(range.Begin, range.End));
    if (last > first) out.push_back({{"startLine", first}, {"endLine", last}});
  }
  return out;
}

json TServer::CodeAction(const TDocumentRequest& request) const {
  // The manual's address goes along so that the findings attached to an action carry the same kind
  // of link as the published ones.
  return CodeActions(request.Compilation, request.Positions, request.Uri, request.Params, request.Manual);
}
