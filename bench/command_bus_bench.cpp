// Enqueueing and processing 10,000 commands against a service that answers at once, and the queue's
// statements alone, through LocalQueue and straight through sqlite3's C API, side by side in one run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <ctime>
#include <string>
#include <vector>

#include "command_bus/bus_clock.hpp"
#include "command_bus/bus_loop.hpp"
#include "command_bus/command_bus.hpp"
#include "command_bus/local_queue.hpp"
#include "command_bus/queue_statements.hpp"
#include "command_bus/service_messages.hpp"
#include "platform/scripted_http_client.hpp"

namespace velmorant {
namespace {

// Each of the three runs handles this many commands, and the aborts below check their row counts
// against it so that every run does the same amount of work.
constexpr int kCommands = 10000;
// The result body stored for every command, written byte for byte the same by the LocalQueue run
// and by the direct run.
constexpr const char* kResultJson =
    R"({"status":"succeeded","selectedStrategy":"local-json-export","externalReference":"stub-ref-d",)"
    R"("normalizedErrors":[],"retryable":false})";

// Builds one pending-commands reply that lists all kCommands commands, numbered by i (command 7
// gets "command-7", "key-7" and draft "d-7"), so a single poll delivers the whole batch; it is
// built once, outside the timed part.
std::string poll_reply_body() {
  PendingCommandsResponse reply;
  for (int i = 0; i < kCommands; ++i) {
    std::string n = std::to_string(i);
    reply.commands.push_back({.command_id = "command-" + n,
                              .command_type = "WriteDocument",
                              .idempotency_key = "key-" + n,
                              .payload = JsonValue{{"draftId", "d-" + n}},
                              .deadline_at = "2026-12-31T00:00:00Z",
                              .correlation_id = "corr-" + n});
  }
  return to_json_text(reply);
}

// Answers the poll with the prepared reply, in one piece, and every submission with 204, at once.
HttpClientFactory instant_service(const std::string& poll_body) {
  // The lambda keeps poll_body by reference, so the string must outlive the factory; the benchmark
  // keeps it alive for the whole run.
  return scripted_http_client_factory(
      [&poll_body](const HttpRequest& request) -> std::optional<ScriptedReply> {
        // Any request other than a GET is taken as a submission and answered 204 with an empty
        // body.
        if (request.method != "GET") return ScriptedReply{.status = 204, .body = ""};
        return ScriptedReply{.status = 200, .body = poll_body, .declare_length = false};
      },
      poll_body.size());
}

// The thread's CPU time: on a busy machine wall time would mostly measure the other processes.
double cpu_seconds() {
  // Only the calling thread's CPU time is read, so time spent waiting or in other processes is
  // left out; tv_sec 2 with tv_nsec 500000000 gives 2.5 seconds.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double seconds_since(double start) {
  return cpu_seconds() - start;
}

// One cycle of the real loop whose poll brings all the commands.
double run_bus_cycle(const std::string& poll_body) {
  // A fresh in-memory queue for each cycle, so no command is already known from an earlier
  // iteration.
  auto bus = std::make_shared<CommandBus>(*LocalQueue::open_in_memory());
  SystemBusClock clock;
  auto loop = CommandBusLoop::start(bus, "http://service.test/api", "agent", "tenant",
                                    instant_service(poll_body), clock);
  // Starting the loop and building the bus stay outside the measure; only run_cycle is timed.
  double start = cpu_seconds();
  loop->run_cycle();
  double elapsed = seconds_since(start);
  // A cycle that left commands pending would have timed less work, so the benchmark stops rather
  // than report it.
  if (bus->status_snapshot().pending_count != 0) std::abort();
  return elapsed;
}

// The row for command i in the "delivered" state with fixed timestamps, fed unchanged to both
// statement runs so they insert identical rows.
LocalCommand delivered(int i) {
  std::string n = std::to_string(i);
  return {.command_id = "command-" + n,
          .idempotency_key = "key-" + n,
          .command_type = "WriteDocument",
          .correlation_id = "corr-" + n,
          .payload = R"({"draftId":"d-)" + n + R"("})",
          .status = "delivered",
          .attempt_count = 0,
          .next_attempt_at = "1700000000000",
          .deadline_at = "2026-12-31",
          .last_error = std::nullopt,
          .pending_result = std::nullopt,
          .created_at = "1700000000000",
          .updated_at = "1700000000000"};
}

// The statements that the cycle runs, through the queue.
double run_queue_statements() {
  // A fresh in-memory queue, so the existence check never finds a key and every command is
  // inserted.
  LocalQueue queue = *LocalQueue::open_in_memory();
  double start = cpu_seconds();
  for (int i = 0; i < kCommands; ++i) {
    LocalCommand values = delivered(i);
    // The existence check before each upsert matches the direct run's kExistsByKey then kUpsert
    // pair.
    if (!queue.exists_by_idempotency_key(values.idempotency_key)) (void)queue.upsert_command(values);
  }
  auto rows = queue.list_pending();
  if (!rows || rows->size() != kCommands) std::abort();
  // For each row the result is stored and then the row is marked submitted, the same two
  // statements in the same order as the direct run.
  for (const LocalCommand& row : *rows) {
    (void)queue.store_result(row.command_id, "succeeded", kResultJson, "1700000000001");
    (void)queue.mark_submitted(row.command_id, "succeeded", "1700000000002");
  }
  // Zero pending rows confirms that every mark took effect before the time is read.
  if (queue.count_pending() != 0) std::abort();
  return seconds_since(start);
}

// ---- The same statements straight through the C API: prepared, bound, stepped and finalised each time.

namespace sql = queue_statements;

// Prepares the text anew at every call, with no cache of statements; a length of -1 makes SQLite
// read the text up to its terminator.
sqlite3_stmt* prepare(sqlite3* db, const char* text) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, text, -1, &statement, nullptr);
  return statement;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string, such as the "succeeded"
// literal turned into std::string below, can be bound and then destroyed before the step.
void bind_text_at(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A NULL column yields a null pointer, read as an empty string; the length comes from
// sqlite3_column_bytes, so the bytes are copied in full, embedded zeros included.
std::string column_text(sqlite3_stmt* statement, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
  return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

// Opens the database with the queue's own flags, busy timeout and table text, so only the path of
// the calls differs from the LocalQueue run; this setup is done before the clock starts.
double run_direct_statements() {
  sqlite3* db = nullptr;
  sqlite3_open_v2(":memory:", &db, sql::kOpenFlags, nullptr);
  sqlite3_busy_timeout(db, sql::kBusyTimeoutMs);
  sqlite3_exec(db, sql::kCreateTable.c_str(), nullptr, nullptr, nullptr);
  double start = cpu_seconds();
  for (int i = 0; i < kCommands; ++i) {
    LocalCommand values = delivered(i);
    sqlite3_stmt* exists = prepare(db, sql::kExistsByKey.c_str());
    bind_text_at(exists, 1, values.idempotency_key);
    bool known = sqlite3_step(exists) == SQLITE_ROW;
    sqlite3_finalize(exists);
    if (known) continue;
    sqlite3_stmt* upsert = prepare(db, sql::kUpsert.c_str());
    // Parameters 1 to 6 take these texts in this order, 7 the attempt count, 8 and 9 the times, 10
    // and 11 NULL for last_error and pending_result, and 12 and 13 the timestamps; binding is by
    // index, so the order must follow kUpsert's placeholders.
    const std::string* texts[] = {&values.command_id,     &values.idempotency_key, &values.command_type,
                                  &values.correlation_id, &values.payload,         &values.status};
    for (int p = 0; p < 6; ++p) bind_text_at(upsert, p + 1, *texts[p]);
    sqlite3_bind_int64(upsert, 7, values.attempt_count);
    bind_text_at(upsert, 8, values.next_attempt_at);
    bind_text_at(upsert, 9, values.deadline_at);
    sqlite3_bind_null(upsert, 10);
    sqlite3_bind_null(upsert, 11);
    bind_text_at(upsert, 12, values.created_at);
    bind_text_at(upsert, 13, values.updated_at);
    sqlite3_step(upsert);
    sqlite3_finalize(upsert);
  }
  std::vector<LocalCommand> rows;
  sqlite3_stmt* list = prepare(db, sql::kListPending.c_str());
  // The columns are read by index in the same order as they were bound; columns 9 and 10 are read
  // only when they are not NULL, so their optionals stay empty otherwise.
  while (sqlite3_step(list) == SQLITE_ROW) {
    LocalCommand row;
    row.command_id = column_text(list, 0);
    row.idempotency_key = column_text(list, 1);
    row.command_type = column_text(list, 2);
    row.correlation_id = column_text(list, 3);
    row.payload = column_text(list, 4);
    row.status = column_text(list, 5);
    row.attempt_count = static_cast<std::uint32_t>(sqlite3_column_int64(list, 6));
    row.next_attempt_at = column_text(list, 7);
    row.deadline_at = column_text(list, 8);
    if (sqlite3_column_type(list, 9) != SQLITE_NULL) row.last_error = column_text(list, 9);
    if (sqlite3_column_type(list, 10) != SQLITE_NULL) row.pending_result = column_text(list, 10);
    row.created_at = column_text(list, 11);
    row.updated_at = column_text(list, 12);
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(list);
  if (rows.size() != kCommands) std::abort();
  for (const LocalCommand& row : rows) {
    sqlite3_stmt* store = prepare(db, sql::kStoreResult.c_str());
    bind_text_at(store, 1, row.command_id);
    bind_text_at(store, 2, "succeeded");
    bind_text_at(store, 3, kResultJson);
    bind_text_at(store, 4, "1700000000001");
    sqlite3_step(store);
    sqlite3_finalize(store);
    sqlite3_stmt* mark = prepare(db, sql::kMarkSubmitted.c_str());
    bind_text_at(mark, 1, row.command_id);
    bind_text_at(mark, 2, "succeeded");
    bind_text_at(mark, 3, "1700000000002");
    sqlite3_step(mark);
    sqlite3_finalize(mark);
  }
  // The pending count must be zero; the time is taken after this check but before close, so
  // closing the database is not measured.
  sqlite3_stmt* count = prepare(db, sql::kCountPending.c_str());
  sqlite3_step(count);
  if (sqlite3_column_int64(count, 0) != 0) std::abort();
  sqlite3_finalize(count);
  double elapsed = seconds_since(start);
  sqlite3_close(db);
  return elapsed;
}

// Each iteration runs the whole cycle, then the queue's statements through LocalQueue, then the same
// statements directly; the counters give each part and the ratio of the two statement runs.
void BM_EnqueueAndProcessTenThousandCommands(benchmark::State& state) {
  // The reply is built once, before timing, and shared by every cycle.
  const std::string poll_body = poll_reply_body();
  double cycle = 0, queue = 0, direct = 0;
  int round = 0;
  for (auto _ : state) {
    // Alternated, so neither side always runs on a warmer cache.
    if (round++ % 2 == 0) {
      queue += run_queue_statements();
      direct += run_direct_statements();
    } else {
      direct += run_direct_statements();
      queue += run_queue_statements();
    }
    cycle += run_bus_cycle(poll_body);
  }
  // Totals are divided by the iteration count: a queue total of 0.5 s over 5 iterations gives
  // queue_ms 100 and ours 100000 µs.
  auto iterations = static_cast<double>(state.iterations());
  state.counters["cycle_ms"] = cycle * 1000 / iterations;
  state.counters["queue_ms"] = queue * 1000 / iterations;
  state.counters["direct_sqlite_ms"] = direct * 1000 / iterations;
  // Above 1 means that the LocalQueue path took more CPU time than sqlite3 called directly.
  state.counters["queue_vs_direct"] = queue / direct;
  // The comparison line of the benchmark run: the queue's statements against sqlite3 directly, in µs.
  state.counters["ours"] = queue * 1e6 / iterations;
  // bench_main's reporter finds this "ours" and "reference" pair and prints a comparison line from
  // these two values.
  state.counters["reference"] = direct * 1e6 / iterations;
  // The statements alone, timed apart, as a fraction of one whole cycle's CPU time.
  state.counters["queue_share_of_cycle"] = queue / cycle;
}
// Iterations(5) fixes the count of runs, since each iteration already handles 30,000 command
// passes.
BENCHMARK(BM_EnqueueAndProcessTenThousandCommands)
    ->Name("command queue statements for 10,000 commands vs sqlite3 C API, us")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace velmorant
