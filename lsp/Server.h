#pragma once
// The Korvane language server: the Language Server Protocol 3.17 over a pair
// of streams. One thread reads and dispatches the messages (Feed: the program
// hands it standard input, tests their own bytes); one worker thread with a
// large stack analyses the documents and answers the requests that need an
// analysis, in the order they came.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "Korvane.h"
#include "Protocol.h"

class TCompilation;

struct TServerOptions {
  // The pause without changes before a document's findings are published.
  std::chrono::milliseconds DiagnosticsDelay{200};
  std::size_t MaxMessageBytes = std::size_t{64} << 20;
  // A document larger than this is kept but not analysed.
  std::size_t MaxDocumentBytes = std::size_t{32} << 20;
  // The URI of the manual that findings link to (Manual.h), unless the
  // client names another in the setting "manual"; no links when empty.
  std::string Manual;
};

class TServer {
public:
  TServer(std::ostream& out, TServerOptions options = {});
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;
  ~TServer();

  // Hands bytes of the input stream to the reader and dispatches every
  // message they complete. False once "exit" has come.
  bool Feed(const char* data, std::size_t size);
  // Waits until the worker has answered everything queued so far and has
  // published every finding that is due (ignoring the pause).
  void Flush();
  // Holds the worker before its next job (for tests of cancellation).
  void Pause(bool paused);
  // The exit status: 0 after shutdown, 1 otherwise.
  int ExitCode() const { return ShutdownRequested ? 0 : 1; }
  bool Exited() const { return ExitReceived; }

private:
  struct TDocument {
    std::string Text;
    std::uint64_t Revision = 0;
    std::int64_t Version = 0;
    std::chrono::steady_clock::time_point Due;
    bool DiagnosticsPending = false;
  };
  struct TJob {
    nlohmann::json Id;
    std::string Method;
    nlohmann::json Params;
  };
  struct TCached {
    std::uint64_t Revision = 0;
    TAnalysed Compilation;
  };

  void Dispatch(const std::string& body);
  void HandleNotification(const std::string& method, const nlohmann::json& params);
  nlohmann::json Initialize(const nlohmann::json& params);
  void Respond(const nlohmann::json& id, nlohmann::json result);
  void RespondError(const nlohmann::json& id, int code, const std::string& message);
  void Notify(const std::string& method, nlohmann::json params);
  void Log(int type, const std::string& message);
  // Takes the settings of the client for the server (initializationOptions,
  // or the section "korvane" of its configuration): "manual", a URI or an
  // absolute path (absent or empty: the one the server found); "nodes",
  // the node variables per generated function of a grammar that does not
  // say (absent: 2).
  void ReadSettings(const nlohmann::json& settings);

  void WorkerLoop();
  void RunJob(TJob& job);
  // The answer to a request the worker took (the table of handlers by
  // method is in Answer). A handler answers from the params alone, or from
  // the analysis of the document they name (TDocumentRequest).
  // A handler whose answer is already JSON text (TOnDocumentText) writes
  // it as it is: a parse tree of any depth is never held as a value.
  struct TDocumentRequest;
  struct THandler {
    using TOnParams = nlohmann::json (TServer::*)(const nlohmann::json& params) const;
    using TOnDocument = nlohmann::json (TServer::*)(const TDocumentRequest& request) const;
    using TOnDocumentText = std::string (TServer::*)(const TDocumentRequest& request) const;
    // Not explicit: the table names the member functions alone.
    THandler(TOnParams answer) : OnParams(answer) {}
    THandler(TOnDocument answer) : OnDocument(answer) {}
    THandler(TOnDocumentText answer) : OnDocumentText(answer) {}
    TOnParams OnParams = nullptr;
    TOnDocument OnDocument = nullptr;
    TOnDocumentText OnDocumentText = nullptr;
  };
  // The result of a request: a value, or JSON text when Text is set.
  struct TAnswer {
    nlohmann::json Value;
    std::optional<std::string> Text;
  };
  TAnswer Answer(const std::string& method, const nlohmann::json& params);
  TDocumentRequest Document(const nlohmann::json& params);
  nlohmann::json Shutdown(const nlohmann::json& params) const;
  nlohmann::json ExecuteCommand(const nlohmann::json& params) const;
  nlohmann::json GeneratedParser(const TDocumentRequest& request) const;
  nlohmann::json Diagram(const TDocumentRequest& request) const;
  std::string Try(const TDocumentRequest& request) const;
  nlohmann::json Definition(const TDocumentRequest& request) const;
  nlohmann::json References(const TDocumentRequest& request) const;
  nlohmann::json DocumentHighlight(const TDocumentRequest& request) const;
  nlohmann::json Hover(const TDocumentRequest& request) const;
  nlohmann::json DocumentSymbol(const TDocumentRequest& request) const;
  nlohmann::json Completion(const TDocumentRequest& request) const;
  nlohmann::json PrepareRename(const TDocumentRequest& request) const;
  nlohmann::json Rename(const TDocumentRequest& request) const;
  nlohmann::json SemanticTokensFull(const TDocumentRequest& request) const;
  nlohmann::json FoldingRange(const TDocumentRequest& request) const;
  nlohmann::json CodeAction(const TDocumentRequest& request) const;
  void PublishDiagnostics(const std::string& uri);
  // The compilation of a document's current text (cached per revision) and
  // that revision.
  const TCompilation* Analysed(const std::string& uri, std::uint64_t& revision);

  TServerOptions Options;
  TMessageWriter Writer;
  TMessageReader Reader;

  std::atomic<bool> Initialized{false};
  std::atomic<bool> ShutdownRequested{false};
  std::atomic<bool> ExitReceived{false};
  std::atomic<bool> Utf8{false};
  std::atomic<bool> Markdown{false};

  std::mutex Lock;  // guards everything below
  std::condition_variable Wake;
  std::condition_variable Idle;
  std::map<std::string, TDocument> Documents;
  std::deque<TJob> Jobs;
  bool Busy = false;
  bool Paused = false;
  bool FlushAll = false;
  std::uint64_t Revisions = 0;  // the last revision given to a document
  std::string Manual;           // the URI the findings' links lead to
  // Node variables, for grammars without a nodes line; read without the
  // lock by the compile command.
  std::atomic<std::int32_t> Nodes{2};
  bool Stopping = false;

  std::map<std::string, TCached> Cache;  // the worker's only
  std::thread Worker;
};
