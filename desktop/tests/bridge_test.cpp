/*
 * Drives the desktop bridge through a fake platform. Each test sends JSON messages as a page
 * would, under a window label and an origin. It then checks the envelope the page gets back, the
 * invocations handed to the application, and the shell operations the fake recorded. The fixture
 * runs the shell once per test and stores every invocation without answering it. A test then
 * answers, holds, drops or hands off each reply itself, which lets it check pending answers,
 * answers from other threads and replies that are never given. Navigation decisions, event
 * delivery, logging, the opener's scope and dialog-gated file writes are checked alongside command
 * dispatch.
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <fstream>
#include <thread>

#include "client_env.hpp"
#include "context.hpp"
#include "log.hpp"
#include "rulvo_platform/fake_platform.hpp"

namespace {

using namespace rulvo_platform;
namespace json = boost::json;

// Each test gets a freshly run shell bound to the library's inner state, with start-up's
// operations already cleared.
class Bridge : public testing::Test {
protected:
    // The command handler only stores each invocation, so no command answers until a test calls
    // its reply.
    Bridge() : fake(rulvo_desktop_lib::run::inner().shell) {
        fake.set_command_handler([this](Invocation invocation) { invocations.push_back(std::move(invocation)); });
        // run(nullptr) must succeed before any page can send. Clearing the operations afterwards
        // drops what start-up recorded, so checks such as operations().empty() see only the test's
        // own calls.
        EXPECT_TRUE(fake.run(nullptr));
        fake.clear_operations();
    }

    // Sends one message from a page and answers the envelope the page got back, if any.
    std::optional<json::value> send(const std::string& label, const json::value& message,
                                    Origin origin = Origin::local) {
        // Comparing the answer count before and after tells an answer given at once from one still
        // waiting on its reply. If page_sends added nothing, the call is pending and std::nullopt
        // is returned.
        const std::size_t before = fake.page_answers().size();
        fake.page_sends(label, origin, json::serialize(message));
        if (fake.page_answers().size() == before) return std::nullopt;
        // An answer must go back to the window that sent the message.
        EXPECT_EQ(fake.page_answers().back().label, label);
        return json::parse(fake.page_answers().back().envelope);
    }

    // Builds the {cmd, args} message shape the bridge reads; args defaults to an empty object.
    static json::value call(std::string cmd, json::object args = {}) {
        return json::object{{"cmd", std::move(cmd)}, {"args", std::move(args)}};
    }

    FakePlatform fake;
    // Every invocation the bridge handed over, in arrival order; tests answer or drop each through
    // its reply member.
    std::vector<Invocation> invocations;
};

// The bridge forwards the native window label, the command name and the args as JSON text. It
// wraps the command's answer as {ok:true,value}, with the value embedded as parsed JSON rather
// than as a string.
TEST_F(Bridge, PassesACommandWithItsArgumentsAndAnswersItsValue) {
    EXPECT_FALSE(send("main", call("echo", {{"text", "hi"}, {"n", 1}})));  // pending until the command answers
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].window_label, "main");
    EXPECT_EQ(invocations[0].command, "echo");
    EXPECT_EQ(json::parse(invocations[0].args_json), (json::value{{"text", "hi"}, {"n", 1}}));
    // The envelope appears only now, when the reply is answered.
    invocations[0].reply.ok(R"({"answer":[1,2]})");
    EXPECT_EQ(json::parse(fake.page_answers().back().envelope), json::parse(R"({"ok":true,"value":{"answer":[1,2]}})"));
}

// Whatever JSON a command rejects with, whether an object, a string, a number or null, becomes the
// error field as it is, without a second layer of wrapping.
TEST_F(Bridge, RejectsWithTheCommandsErrorValueUnwrapped) {
    const std::vector<std::string> errors{R"({"code":"daemon_down","message":"m","hint":"rulvo daemon start"})",
                                          R"("invalid args `id` for command `site`")", "42", "null"};
    for (const std::string& error : errors) {
        // Each round adds one invocation, so back() is the one just sent.
        send("menubar", call("site"));
        // Every round must still produce a rejection envelope carrying that error value.
        invocations.back().reply.error(error);
        EXPECT_EQ(json::parse(fake.page_answers().back().envelope),
                  (json::value{{"ok", false}, {"error", json::parse(error)}}));
    }
}

// A label inside the message body or inside args is ignored. Only the label the native side passes
// to page_sends reaches the invocation, so a page cannot pose as another window.
TEST_F(Bridge, TakesTheWindowLabelFromTheNativeSideOnly) {
    send("menubar", json::object{{"cmd", "whoami"}, {"label", "main"}, {"args", {{"window_label", "main"}}}});
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].window_label, "menubar");
}

// A reply may be answered off the main thread. The answer is queued, and the page sees nothing
// until run_pending runs exactly one queued task on the main thread.
TEST_F(Bridge, DeliversAnAnswerGivenOnAWorkerThroughTheMainThread) {
    send("main", call("slow"));
    // The reply is moved into the worker, which answers it and finishes before the checks below
    // run.
    std::thread worker([reply = std::move(invocations[0].reply)]() mutable { reply.ok("true"); });
    worker.join();
    // Still empty after join: delivery waits for the main thread.
    EXPECT_TRUE(fake.page_answers().empty());
    EXPECT_EQ(fake.run_pending(), 1u);
    EXPECT_EQ(fake.page_answers().back().envelope, R"({"ok":true,"value":true})");
}

// Two failure paths still produce an error envelope: a reply destroyed without an answer, and an
// answer that is not valid JSON.
TEST_F(Bridge, NeverLeavesAPagePending) {
    send("main", call("dropped"));
    invocations.clear();  // the command drops its reply unanswered
    EXPECT_EQ(fake.page_answers().back().envelope, R"({"ok":false,"error":"the command ended without an answer"})");

    send("main", call("broken"));
    // The answer text is parsed as JSON before it is wrapped, and a parse failure becomes the
    // fixed error text.
    invocations.back().reply.ok("{not json");
    EXPECT_EQ(fake.page_answers().back().envelope, R"({"ok":false,"error":"the command answered invalid JSON"})");
}

TEST_F(Bridge, EscapesAnswersForTheScript) {
    send("main", call("echo"));
    invocations.back().reply.ok(R"("</script>\u2028")");
    const std::string envelope = fake.page_answers().back().envelope;
    EXPECT_EQ(envelope.find('<'), std::string::npos);
    EXPECT_EQ(json::parse(envelope).at("value").as_string(), "</script>\xE2\x80\xA8");
}

// Each malformed message is refused at once, with a fixed text naming what is wrong, and none of
// them reaches the command handler.
TEST_F(Bridge, RefusesMalformedMessages) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"not json", "the message is not a JSON object"},
        {"[1]", "the message is not a JSON object"},
        {R"({"args":{}})", "the message names no command"},
        {R"({"cmd":7})", "the message names no command"},
        {R"({"cmd":"echo","args":[1]})", "the arguments of echo are not an object"},
    };
    for (const auto& [message, text] : cases) {
        // Raw text goes straight to page_sends here rather than through send(), because some cases
        // are not JSON at all.
        fake.page_sends("main", Origin::local, message);
        EXPECT_EQ(json::parse(fake.page_answers().back().envelope), (json::value{{"ok", false}, {"error", text}}))
            << message;
    }
    // No case produced an invocation.
    EXPECT_TRUE(invocations.empty());
}

// One refused shell operation: the sending window, the operation name, the page's origin and the
// exact error text expected.
struct RefusedCase {
    const char* window;
    const char* operation;
    Origin origin;
    const char* error;
};

// Operations named plugin:<name>|<op> are checked against each window's grants. In this table
// menubar may not use dialog, fs, autostart or dragging, and main may not resize, show or notify.
// Names outside the supported set get a different text. No refused call reaches the fake's
// operations or the command handler.
TEST_F(Bridge, ChecksShellOperationsAgainstTheWindowsGrantsBeforeAnythingRuns) {
    const RefusedCase cases[] = {
        {"menubar", "plugin:dialog|save", Origin::local, R"(plugin:dialog|save not allowed on window "menubar")"},
        {"menubar", "plugin:fs|write_file", Origin::local, R"(plugin:fs|write_file not allowed on window "menubar")"},
        {"menubar", "plugin:autostart|enable", Origin::local,
         R"(plugin:autostart|enable not allowed on window "menubar")"},
        {"menubar", "plugin:window|start_dragging", Origin::local,
         R"(plugin:window|start_dragging not allowed on window "menubar")"},
        {"main", "plugin:window|set_size", Origin::local, R"(plugin:window|set_size not allowed on window "main")"},
        {"main", "plugin:window|show", Origin::local, R"(plugin:window|show not allowed on window "main")"},
        {"main", "plugin:notification|notify", Origin::local,
         R"(plugin:notification|notify not allowed on window "main")"},
        {"main", "plugin:app|name", Origin::local, "plugin:app|name is not supported"},
        {"menubar", "plugin:window|is_visible", Origin::local, "plugin:window|is_visible is not supported"},
    };
    for (const RefusedCase& c : cases) {
        // Every case carries text, width and height, so the answer shown is the grant refusal and
        // not a complaint about missing arguments.
        const auto answer = send(c.window, call(c.operation, {{"text", "x"}, {"width", 10}, {"height", 10}}), c.origin);
        // A refusal is answered at once, so an answer must already be there.
        ASSERT_TRUE(answer) << c.operation;
        EXPECT_EQ(*answer, (json::value{{"ok", false}, {"error", c.error}})) << c.operation;
    }
    EXPECT_TRUE(fake.operations().empty());
    EXPECT_TRUE(invocations.empty());
}

// A command without the plugin: prefix goes to the application from either window, whatever that
// window's grants. Two sends therefore make two invocations.
TEST_F(Bridge, AnswersApplicationCommandsFromEitherWindowWhateverTheGrants) {
    send("main", call("quit_app"), Origin::local);
    send("menubar", call("quit_app"), Origin::local);
    EXPECT_EQ(invocations.size(), 2u);
}

TEST_F(Bridge, RefusesEveryCallFromAPageOffTheApplicationsOrigin) {
    // Application commands and granted shell operations alike: such a page reaches nothing native.
    const std::pair<const char*, const char*> cases[] = {
        {"main", "quit_app"},
        {"menubar", "site_start"},
        {"main", "plugin:clipboard-manager|write_text"},
        {"menubar", "plugin:opener|open_url"},
        {"main", "plugin:event|listen"},
        {"main", "plugin:log|log"},
    };
    for (const auto& [window, command] : cases) {
        // One argument set serves every case, so each command would have what it reads if it were
        // allowed.
        const json::object args{{"id", "a"},           {"text", "x"},  {"url", "https://a.example/"},
                                {"event", "navigate"}, {"handler", 1}, {"level", 5},
                                {"message", "m"}};
        // Origin::remote marks a page outside the application; the refusal text comes from the
        // origin check, not from a grant.
        const auto answer = send(window, call(command, args), Origin::remote);
        ASSERT_TRUE(answer) << command;
        EXPECT_EQ(*answer,
                  (json::value{{"ok", false},
                               {"error", std::string(command) + " not allowed from a page outside the application"}}))
            << command;
    }
    EXPECT_TRUE(invocations.empty());
    EXPECT_TRUE(fake.operations().empty());
    // The listen call above was refused, so the emit itself succeeds but no window receives the
    // event.
    EXPECT_TRUE(fake.emit("navigate", R"({"to":"/"})"));
    EXPECT_TRUE(fake.delivered_events().empty());
}

// One row of the navigation table: a name for the test, the request the main window makes, and the
// decision the bridge must return.
struct NavigationCase {
    const char* name;
    NavigationRequest request;
    NavigationDecision decision;
    bool opened;  // handed to the system's default handler
};

// Lets gtest print a failing row by its name rather than as a byte dump.
void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.name; }

constexpr auto this_view = NavigationTarget::this_view;
constexpr auto new_window = NavigationTarget::new_window;
constexpr auto allow = NavigationDecision::allow;
constexpr auto refuse = NavigationDecision::refuse;

// Reuses the Bridge fixture, so each row starts from a freshly run shell with its operations
// cleared.
class Navigation : public Bridge, public testing::WithParamInterface<NavigationCase> {};

// The decision and its side effect are checked together. A row with opened true must record
// exactly one open_url of its URI; every other row must record none.
TEST_P(Navigation, KeepsTheViewsOnTheApplicationsOwnPages) {
    const NavigationCase& c = GetParam();
    EXPECT_EQ(fake.page_navigates("main", c.request), c.decision);
    EXPECT_EQ(fake.operations(),
              c.opened ? std::vector<std::string>{"open_url " + c.request.uri} : std::vector<std::string>{});
}

// The host must match exactly, but not its case. A port, a longer host or user info each refuse,
// and so does a new-window request, even for the application's own page. Which refused requests
// reach the system handler is set row by row by the request's remaining fields.
INSTANTIATE_TEST_SUITE_P(
    Table, Navigation,
    testing::Values(
        // The application's own pages load, however the navigation began.
        NavigationCase{"start", {"rulvo://localhost/", this_view, false, 0, false}, allow, false},
        NavigationCase{"route", {"rulvo://localhost/menubar?x=1#y", this_view, false, 0, false}, allow, false},
        NavigationCase{"app link", {"rulvo://localhost/?dialog=keys", this_view, true, 1, false}, allow, false},
        NavigationCase{"no path", {"rulvo://localhost", this_view, false, 0, false}, allow, false},
        NavigationCase{"upper case", {"RULVO://LOCALHOST/", this_view, false, 0, false}, allow, false},
        // Anything else is refused; a script or a form sends nothing to the system.
        NavigationCase{"script", {"http://127.0.0.1:8080/", this_view, false, 0, false}, refuse, false},
        NavigationCase{"other port", {"rulvo://localhost:1420/", this_view, false, 0, false}, refuse, false},
        NavigationCase{"longer host", {"rulvo://localhost.example/", this_view, false, 0, false}, refuse, false},
        NavigationCase{"user info", {"rulvo://localhost@evil.example/", this_view, false, 0, false}, refuse, false},
        NavigationCase{"blank", {"about:blank", this_view, false, 0, false}, refuse, false},
        NavigationCase{"data", {"data:text/html,<p>x</p>", this_view, true, 1, false}, refuse, false},
        NavigationCase{"file link", {"file:///etc/passwd", this_view, true, 1, false}, refuse, false},
        NavigationCase{"window.open", {"https://a.example/", new_window, false, 0, false}, refuse, false},
        NavigationCase{"app page, new window", {"rulvo://localhost/", new_window, true, 1, false}, refuse, false},
        // A clicked link that leaves the application opens in the system's default handler.
        NavigationCase{"web link", {"https://dash.example.com/profile", this_view, true, 1, false}, refuse, true},
        NavigationCase{"plain http", {"http://a.local/", this_view, true, 1, false}, refuse, true},
        NavigationCase{"keyboard", {"https://a.example/", this_view, true, 0, false}, refuse, true},
        NavigationCase{"target blank", {"https://a.example/", new_window, true, 1, false}, refuse, true},
        NavigationCase{"mailto", {"mailto:support@example.com", new_window, true, 1, false}, refuse, true},
        NavigationCase{"tel", {"tel:+15551234567", this_view, true, 1, false}, refuse, true},
        // Other buttons and Meta or Alt clicks are left alone.
        NavigationCase{"middle", {"https://a.example/", new_window, true, 2, false}, refuse, false},
        NavigationCase{"alt", {"https://a.example/", this_view, true, 1, true}, refuse, false}),
    [](const testing::TestParamInfo<NavigationCase>& param) {
        // Turns a row's name into a valid test name by replacing each character that is not a
        // letter or digit with '_'; "app page, new window" becomes app_page__new_window.
        std::string name = param.param.name;
        // The cast to unsigned char keeps isalnum defined for bytes above 127.
        std::ranges::replace_if(
            name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// When open_url fails, the navigation is still refused, and the one attempt is still recorded.
TEST_F(Bridge, RefusesALinkEvenWhenTheSystemCannotOpenIt) {
    fake.fail_operation("open_url");
    EXPECT_EQ(fake.page_navigates("menubar", {"https://a.example/", this_view, true, 1, false}), refuse);
    EXPECT_EQ(fake.operations(), (std::vector<std::string>{"open_url https://a.example/"}));
}

// Granted operations answer {ok:true,value:null}, except is_enabled, which answers its state. The
// log call leaves no operation record. Dragging and resizing record the label of the window that
// sent them.
TEST_F(Bridge, RunsTheGrantedShellOperationsThePagesUse) {
    const json::value ok_null{{"ok", true}, {"value", nullptr}};
    EXPECT_EQ(send("menubar", call("plugin:clipboard-manager|write_text", {{"text", "https://a.local"}})), ok_null);
    EXPECT_EQ(fake.clipboard(), "https://a.local");
    EXPECT_EQ(send("menubar", call("plugin:opener|open_url", {{"url", "https://dash.example.com/"}})), ok_null);
    EXPECT_EQ(send("main", call("plugin:autostart|enable")), ok_null);
    EXPECT_EQ(send("main", call("plugin:autostart|is_enabled")), (json::value{{"ok", true}, {"value", true}}));
    EXPECT_EQ(send("main", call("plugin:window|start_dragging")), ok_null);
    // A fractional height passes through unchanged, both to the operation record and to the
    // window's logical size.
    EXPECT_EQ(send("menubar", call("plugin:window|set_size", {{"width", 420}, {"height", 188.5}})), ok_null);
    EXPECT_EQ(send("main", call("plugin:log|log", {{"level", 5}, {"message", "window error: x"}})), ok_null);
    EXPECT_EQ(fake.operations(),
              (std::vector<std::string>{"write_clipboard https://a.local", "open_url https://dash.example.com/",
                                        "enable_autostart", "is_autostart_enabled", "start_dragging main",
                                        "set_size menubar 420x188.5"}));
    EXPECT_EQ(fake.window("menubar")->size, (LogicalSize{420, 188.5}));
}

// A failing operation's text becomes the error string.
TEST_F(Bridge, AnswersAShellFailureAsItsText) {
    fake.fail_operation("write_clipboard");
    EXPECT_EQ(send("main", call("plugin:clipboard-manager|write_text", {{"text", "x"}})),
              (json::value{{"ok", false}, {"error", "injected failure of write_clipboard x"}}));
    // Level 9 is outside 1 to 5, so the call is refused with the argument rule's text.
    EXPECT_EQ(send("main", call("plugin:log|log", {{"level", 9}, {"message", "x"}})),
              (json::value{{"ok", false}, {"error", "plugin:log|log needs a level from 1 to 5 and a message"}}));
}

// Through the outputs start-up sets up, read back from the log file.
TEST_F(Bridge, APagesLogTextStaysOnItsOneLine) {
    // Sends the log file to a temporary directory for this test only.
    rulvo_test::TempDir logs;
    // Start-up's output set-up is run here so the page log goes to a file that can be read back.
    ASSERT_TRUE(rulvo_desktop_lib::set_up_log_outputs(logs.path(), "Rulvo.log"));
    const struct {
        const char* message;
        const char* logged;
    } cases[] = {
        {"x\n[rulvo_platform::updates][error] forged", R"(x\n[rulvo_platform::updates][error] forged)"},
        {"a\r\tb\x1b[2Jc\x7f", R"(a\r\tb\u001b[2Jc\u007f)"},
        {"next\xc2\x85line", R"(next\u0085line)"},
        {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(send("main", call("plugin:log|log", {{"level", 3}, {"message", c.message}})),
                  (json::value{{"ok", true}, {"value", nullptr}}));
    }
    // Flushes the default logger so the file holds every line before it is read.
    spdlog::default_logger()->flush();
    std::ifstream in(logs.path() / "Rulvo.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Exactly one line per message shows that no newline or carriage return inside a message split
    // an entry.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].ends_with(std::string("[rulvo_desktop_lib][info] ") + cases[i].logged)) << lines[i];
    }
}

// None of these three addresses is in the opener's scope. Each is refused with a text naming the
// URL, and nothing reaches the system.
TEST_F(Bridge, OpensOnlyAddressesInTheOpenersScope) {
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share"}) {
        const auto answer = send("main", call("plugin:opener|open_url", {{"url", url}}));
        EXPECT_EQ(answer,
                  (json::value{{"ok", false},
                               {"error", "the url " + std::string(url) + " is not allowed by the opener's scope"}}));
    }
    EXPECT_TRUE(fake.operations().empty());
}

// A file may be written only to a path that a save dialog returned. A write before any dialog, or
// to a different path afterwards, is refused, and a cancelled dialog answers null and allows
// nothing.
TEST_F(Bridge, WritesFilesOnlyToPathsADialogAnswered) {
    const json::object write{{"path", "/tmp/qr.png"}, {"data", json::array{137, 80, 78, 71}}};
    EXPECT_EQ(send("main", call("plugin:fs|write_file", write)),
              (json::value{{"ok", false}, {"error", "the path /tmp/qr.png was not chosen in a dialog"}}));

    EXPECT_EQ(send("main", call("plugin:dialog|save", {{"options", {{"title", "Save QR code"}}}})),
              (json::value{{"ok", true}, {"value", nullptr}}));  // cancelled
    // Queues the paths the next dialog returns; without this, the dialog behaves as cancelled.
    fake.answer_next_dialog({"/tmp/qr.png"});
    EXPECT_EQ(send("main", call("plugin:dialog|save", {{"options", {{"defaultPath", "qr.png"}}}})),
              (json::value{{"ok", true}, {"value", "/tmp/qr.png"}}));
    EXPECT_EQ(send("main", call("plugin:fs|write_file", write)), (json::value{{"ok", true}, {"value", nullptr}}));
    // The JSON number array is written out as bytes.
    EXPECT_EQ(fake.written_files().at("/tmp/qr.png"), (std::vector<std::uint8_t>{137, 80, 78, 71}));

    const json::object elsewhere{{"path", "/tmp/other.png"}, {"data", json::array{1}}};
    EXPECT_EQ(send("main", call("plugin:fs|write_file", elsewhere)),
              (json::value{{"ok", false}, {"error", "the path /tmp/other.png was not chosen in a dialog"}}));
    // 256 does not fit in a byte, so the whole write is refused even though the path is allowed.
    const json::object not_bytes{{"path", "/tmp/qr.png"}, {"data", json::array{256}}};
    EXPECT_EQ(send("main", call("plugin:fs|write_file", not_bytes)),
              (json::value{{"ok", false}, {"error", "plugin:fs|write_file data must be bytes from 0 to 255"}}));
}

// With multiple false, the single path is answered as a string; with multiple true, all paths come
// back as an array in dialog order.
TEST_F(Bridge, OpenDialogAnswersOneOrManyPaths) {
    fake.answer_next_dialog({"/usr/local/bin/cloudflared"});
    EXPECT_EQ(send("main", call("plugin:dialog|open", {{"options", {{"multiple", false}}}})),
              (json::value{{"ok", true}, {"value", "/usr/local/bin/cloudflared"}}));
    fake.answer_next_dialog({"/a", "/b"});
    EXPECT_EQ(send("main", call("plugin:dialog|open", {{"options", {{"multiple", true}}}})),
              (json::value{{"ok", true}, {"value", {"/a", "/b"}}}));
}

TEST_F(Bridge, SendsEventsInOrderToTheWindowsThatListen) {
    EXPECT_EQ(send("main", call("plugin:event|listen", {{"event", "navigate"}, {"handler", 4}})),
              (json::value{{"ok", true}, {"value", 4}}));
    send("menubar", call("plugin:event|listen", {{"event", "daemon-event"}, {"handler", 1}}));

    ASSERT_TRUE(fake.emit_to("main", "navigate", R"({"to":"/?dialog=settings"})"));
    ASSERT_TRUE(fake.emit_to("main", "navigate", R"({"to":"/?dialog=create"})"));
    ASSERT_TRUE(fake.emit_to("menubar", "navigate", R"({"to":"/"})"));  // not listening there
    ASSERT_TRUE(fake.emit("daemon-event", R"({"type":"site_removed","data":"</script>"})"));
    const std::vector<DeliveredEvent> expected{
        {"main", R"({"event":"navigate","payload":{"to":"/?dialog=settings"}})"},
        {"main", R"({"event":"navigate","payload":{"to":"/?dialog=create"}})"},
        {"menubar", R"({"event":"daemon-event","payload":{"type":"site_removed","data":"\u003c/script>"}})"},
    };
    ASSERT_EQ(fake.delivered_events().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fake.delivered_events()[i].label, expected[i].label);
        EXPECT_EQ(fake.delivered_events()[i].message, expected[i].message);
    }

    // A payload that is not JSON makes emit return false.
    EXPECT_FALSE(fake.emit("navigate", "{broken"));

    // A window that fails to take an event does not keep it from the others.
    send("menubar", call("plugin:event|listen", {{"event", "navigate"}, {"handler", 2}}));
    // fail_at takes an operation index. Passing the current count makes the next recorded
    // operation fail, here the delivery to main, while menubar's delivery still arrives.
    fake.fail_at(fake.operations().size());
    // emit returns false when any window failed to take the event.
    EXPECT_FALSE(fake.emit("navigate", R"({"to":"/x"})"));
    ASSERT_EQ(fake.delivered_events().size(), expected.size() + 1);
    EXPECT_EQ(fake.delivered_events().back().label, "menubar");
    send("menubar", call("plugin:event|unlisten", {{"event", "navigate"}, {"handler", 2}}));
    send("main", call("plugin:event|unlisten", {{"event", "navigate"}, {"handler", 4}}));
    // After the reload, menubar's daemon-event listener no longer receives events.
    fake.page_reloads("menubar");
    ASSERT_TRUE(fake.emit("navigate", R"({"to":"/"})"));
    ASSERT_TRUE(fake.emit("daemon-event", "{}"));
    EXPECT_EQ(fake.delivered_events().size(), expected.size() + 1);  // nothing after the unlisten and the reload
}

// emit_batch drops and reports payloads that are not JSON. It sends the rest to each listening
// window as one deliver_events operation, and calls the completion once, after every window has
// run it, whether or not a delivery failed.
TEST_F(Bridge, SendsABatchToEachListeningWindowInOneDeliveryAndSaysOnceWhenAllHaveRunIt) {
    send("main", call("plugin:event|listen", {{"event", "daemon-event"}, {"handler", 1}}));
    send("menubar", call("plugin:event|listen", {{"event", "daemon-event"}, {"handler", 1}}));
    // What each window receives: an array of event envelopes without the broken payload, with '<'
    // escaped.
    const std::string batch = R"([{"event":"daemon-event","payload":{"type":"keys_changed"}},)"
                              R"({"event":"daemon-event","payload":{"type":"site_removed","data":"\u003c/script>"}}])";
    struct Case {
        const char* name;
        std::optional<std::size_t> failing;  // the operation that fails, counted from the batch's first
        std::vector<std::string> operations;
    };
    // fail_at(0) makes the batch's first delivery, to main, fail. Both operations are still
    // recorded and the completion still fires exactly once.
    const Case cases[] = {
        {"both windows take it", std::nullopt, {"deliver_events main " + batch, "deliver_events menubar " + batch}},
        {"one window fails", 0, {"deliver_events main " + batch, "deliver_events menubar " + batch}},
    };
    for (const auto& c : cases) {
        // Cleared per case so each case's operation list starts at index 0, matching fail_at's
        // count.
        fake.clear_operations();
        if (c.failing) fake.fail_at(*c.failing);
        int delivered = 0;
        const std::vector<std::string> payloads{R"({"type":"keys_changed"})", "{broken",
                                                R"({"type":"site_removed","data":"</script>"})"};
        EXPECT_FALSE(fake.emit_batch("daemon-event", payloads, [&] { ++delivered; }))
            << c.name << ": the payload that is not JSON is left out and reported";
        EXPECT_EQ(fake.operations(), c.operations) << c.name;
        EXPECT_EQ(delivered, 1) << c.name;
    }

    // Nobody listens, or nothing is left to send: nothing is delivered, and the caller hears so at once.
    for (const std::vector<std::string>& payloads : {std::vector<std::string>{"{}"}, std::vector<std::string>{}}) {
        fake.clear_operations();
        int delivered = 0;
        // navigate has no listener, and the empty daemon-event batch has nothing to send. Both
        // return true, record no operation, and call the completion once at once.
        EXPECT_TRUE(fake.emit_batch(payloads.empty() ? "daemon-event" : "navigate", payloads, [&] { ++delivered; }));
        EXPECT_TRUE(fake.operations().empty());
        EXPECT_EQ(delivered, 1);
    }
}

}  // namespace
