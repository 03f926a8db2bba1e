// Plan decoding and validation. Each rule is pinned by a table of known steps, limits at
// their exact boundaries included.
#include "core/actions/ComputerPlan.h"

#include <gtest/gtest.h>

namespace {

const QString kOk = QStringLiteral("ok");
const QString kTooLarge =
    QStringLiteral("The plan is too large or contains duplicate steps. Try a simpler request.");
const QString kAppOrTitle = QStringLiteral("The plan contains an invalid app or step title.");
const QString kOpenData = QStringLiteral("An app-opening step contained unexpected data.");
const QString kAddress = QStringLiteral("Only ordinary HTTP or HTTPS web addresses are supported.");
const QString kTyping = QStringLiteral(
    "Typing steps support up to 2,000 characters on one line. Use separate Return steps for "
    "line breaks.");
const QString kShortcut = QStringLiteral("The plan requested an unsupported keyboard shortcut.");
const QString kAction = QStringLiteral("The plan requested an unsupported action.");

// "e" + combining acute: one character (grapheme cluster), two UTF-16 units.
const QString kAccented = QStringLiteral("e\u0301");
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x99\x82");  // two UTF-16 units

struct StepRow {
    QString action, value, expected;
    QString app = QStringLiteral("com.apple.TextEdit");
    QString title = QStringLiteral("Step");
};

// Single steps with the verdict of validating a plan made of that step alone.
std::vector<StepRow> stepRows() {
    const QString page = QStringLiteral("https://example.com/");
    std::vector<StepRow> rows = {
        {"open_app", "", kOk, "com.apple.calculator", kAccented.repeated(300)},
        {"open_app", "", kAppOrTitle, "com.apple.calculator", QString(301, u't')},
        {"open_app", "", kOk, "com." + QString(155, u'a')},
        {"open_app", "", kAppOrTitle, "com." + QString(156, u'a')},
        {"open_app", "", kOk, "..com.x"},
        {"open_app", "", kOk, "org.gnome.TextEditor", "   "},  // only an empty title fails
        // The desktop-entry file names the instructions ask for.
        {"open_app", "", kOk, "firefox-esr.desktop"},
        {"open_app", "", kOk, "org.gnome.TextEditor.desktop"},
        {"shell", "rm -rf /", kAppOrTitle, "com.apple.TextEdit", ""},
        {"shell", "rm -rf /", kAction},
        {"Open_app", "", kAction},
        {"open_app", " ", kOpenData},
        {"open_app", page, kOpenData},
        {"open_url", page + QString(2048 - page.size(), u'a'), kOk},
        {"open_url", page + QString(2049 - page.size(), u'a'), kAddress},
        {"type_text", QString(2000, u'a'), kOk},
        {"type_text", QString(2001, u'a'), kTyping},
        {"type_text", QString(1998, u'a') + kEmoji, kOk},
        {"type_text", QString(1999, u'a') + kEmoji, kTyping},
        {"key", "return", kOk},
        {"key", "command+f", kOk},
    };
    for (const QString app :
         {"TextEdit", ".TextEdit", "TextEdit..", "", "com.apple.TextEdit ", "com.apple\nTextEdit",
          "com.apple\u3000x", "com.apple\u2028x", "com.apple/TextEdit",
          // The confirmation and the step list show the app: its letters stay in order.
          "com.apple.\u202ETextEdit", "com.apple\u2066x"}) {
        rows.push_back({"open_app", "", kAppOrTitle, app});
    }
    for (const QString key : {"command+q", "Return", "command+A", " tab"}) {
        rows.push_back({"key", key, kShortcut});
    }
    // Only C0 controls and DEL are refused in typed text; C1 controls are typed.
    for (const QString text : {"text\n", "a\tb", "a\rb", "a\u007Fb", ""}) {
        rows.push_back({"type_text", text, kTyping});
    }
    rows.push_back({"type_text", QString(QChar(0)), kTyping});
    for (const QString text : {"a\u0085b\u009F", "Grüße, 世界 🙂", " "}) {
        rows.push_back({"type_text", text, kOk});
    }
    for (const QString address :
         {"https://example.com", "HTTPS://EXAMPLE.COM/path?q=1#frag", "http://example.com:8080/a",
          "https://[::1]/", "http://192.168.0.1/x%20y", "hTtP://example.com"}) {
        rows.push_back({"open_url", address, kOk, "com.apple.Safari"});
    }
    for (const QString address :
         {"file:///etc/passwd", "https://user@example.com/", "https://user:secret@example.com/",
          "https://:secret@example.com/", "https://@example.com/", "https:///path-without-host",
          "http:example.com", "https:", "example.com", "//example.com/path", "javascript:alert(1)",
          "ftp://example.com/", "https://exa mple.com/", " https://example.com/",
          "https://example.com/\n", "https://example.com\\@evil.com/", "https://example.com:99999/",
          ""}) {
        rows.push_back({"open_url", address, kAddress, "com.apple.Safari"});
    }
    return rows;
}

ComputerStep stepOf(const StepRow& row, qint64 id = 1) {
    return ComputerStep{id, row.title, row.action, row.app, row.value};
}

QString verdict(const ComputerPlan& plan) {
    const Result<ComputerPlan> result = plan.validated();
    if (result) {
        EXPECT_EQ(*result, plan) << "a valid plan comes back unchanged";
        return kOk;
    }
    return result.error().message;
}

QList<ComputerStep> openSteps(int count) {
    QList<ComputerStep> steps;
    for (int i = 0; i < count; ++i) {
        steps.append({i + 1, "Open", "open_app", "com.apple.TextEdit", ""});
    }
    return steps;
}

}  // namespace

TEST(ComputerPlanValidation, eachStepRuleHoldsAtItsBoundariesAndKnownCases) {
    for (const StepRow& row : stepRows()) {
        SCOPED_TRACE((row.action + " | " + row.app.left(40) + " | " + row.value.left(40) + " | " +
                      row.title.left(20))
                         .toStdString());
        EXPECT_EQ(verdict(ComputerPlan{"Plan", {stepOf(row)}}), row.expected);
    }
}

TEST(ComputerPlanValidation, planLimitsHoldAtTheirExactBoundaries) {
    EXPECT_EQ(verdict(ComputerPlan{"I need to see your screen.", {}}), kOk);
    EXPECT_EQ(verdict(ComputerPlan{QString(), openSteps(12)}), kOk);
    EXPECT_EQ(verdict(ComputerPlan{QString(), openSteps(13)}), kTooLarge);
    EXPECT_EQ(verdict(ComputerPlan{kAccented.repeated(4000), openSteps(1)}), kOk);
    EXPECT_EQ(verdict(ComputerPlan{kAccented.repeated(4001), openSteps(1)}), kTooLarge);
    EXPECT_EQ(verdict(ComputerPlan{QString(4001, u'x'), {}}), kTooLarge);
    QList<ComputerStep> sameIds = openSteps(2);
    sameIds[1].id = 1;
    EXPECT_EQ(verdict(ComputerPlan{QString(), sameIds}), kTooLarge);
}

// Each text is also held to four UTF-16 units per character of its limit, so that one
// character carrying a million combining marks does not pass as one.
TEST(ComputerPlanValidation, textsAreAlsoBoundInCodeUnits) {
    const QString marks(1'000'000, QChar(0x0301));
    // "e" and three combining marks: one character of four units.
    const QString heavy = QStringLiteral("e\u0301\u0302\u0303");
    const auto openWith = [](const QString& title, const QString& app) {
        return ComputerPlan{"Plan", {{1, title, "open_app", app, ""}}};
    };
    // 159 characters in 636 units: "com.", one character of sixteen units and 154 of four.
    const QString app = "com.e" + marks.left(15) + heavy.repeated(154);
    EXPECT_EQ(verdict(openWith(heavy.repeated(300), "com.apple.TextEdit")), kOk);
    EXPECT_EQ(verdict(openWith(heavy.repeated(300) + "\u0301", "com.apple.TextEdit")), kAppOrTitle);
    EXPECT_EQ(verdict(openWith("t" + marks, "com.apple.TextEdit")), kAppOrTitle);
    EXPECT_EQ(verdict(openWith("Open", app)), kOk);
    EXPECT_EQ(verdict(openWith("Open", app + "\u0301")), kAppOrTitle);
    EXPECT_EQ(verdict(openWith("Open", "com.apple.TextEdit" + marks)), kAppOrTitle);
    EXPECT_EQ(verdict(ComputerPlan{heavy.repeated(4000), {}}), kOk);
    EXPECT_EQ(verdict(ComputerPlan{heavy.repeated(4000) + "\u0301", {}}), kTooLarge);
    EXPECT_EQ(verdict(ComputerPlan{"e" + marks, {}}), kTooLarge);
}

// The confirmation names a step by its title, so a title reads as one line in the order it
// is written; typed text keeps its rules and shows its direction controls in the
// confirmation, and a host that is not ASCII is shown in its ASCII form too.
TEST(ComputerPlanValidation, titlesAreOneLineWithoutDirectionControlsAndValuesShowTheirTricks) {
    const QString kTitleLayout = QStringLiteral(
        "The plan contains a step title with a line break or text-direction control.");
    const QString kExplanation =
        QString::fromUtf8("The plan’s explanation contains a text-direction control.");
    const auto titled = [](const QString& title) {
        return ComputerPlan{"Plan", {{1, title, "key", "com.apple.TextEdit", "return"}}};
    };
    const QString lineBreaks =
        QStringLiteral("\n\r\x0B\x0C") + QChar(0x85) + QStringLiteral("\u2028\u2029");
    const QString directionControls =
        QStringLiteral("\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069");
    // Explanations may have paragraphs; they are not part of any confirmation.
    for (const QChar c : lineBreaks + directionControls) {
        SCOPED_TRACE(int(c.unicode()));
        const QString text = QStringLiteral("Save ") + c + QStringLiteral("txt.exe");
        EXPECT_EQ(verdict(titled(text)), kTitleLayout);
        EXPECT_EQ(verdict(ComputerPlan{text, {}}),
                  directionControls.contains(c) ? kExplanation : kOk);
    }
    EXPECT_EQ(verdict(titled(QString::fromUtf8("Grüße\t🙂 עברית"))), kOk);

    // Typed text keeps its direction controls: the confirmation spells them out, and a
    // look-alike host's ASCII form (ComputerPlannerTests.cpp). Plain values show as they are.
    EXPECT_EQ(verdict(ComputerPlan{
                  "Plan", {{1, "Type", "type_text", "com.apple.TextEdit", "rm \u202Etxt.exe"}}}),
              kOk);
    for (const QString plain : {"https://apple.com/", "http://192.168.0.1/x", "https://[::1]/"}) {
        EXPECT_EQ((ComputerStep{1, "Open", "open_url", "com.apple.Safari", plain}.shownValue()),
                  plain);
    }
    EXPECT_EQ((ComputerStep{1, "Save", "key", "com.apple.TextEdit", "command+s"}.shownValue()),
              "command+s");
}

TEST(ComputerPlanDecoding, missingKeysWrongTypesAndFractionalIdsFailButUnknownKeysAreIgnored) {
    const Result<ComputerPlan> decoded = ComputerPlan::decode(
        R"({"explanation":"e","extra":[1],"steps":[{"id":3,"title":"t","action":"key",)"
        R"("app":"a.b","value":"tab","note":null}]})");
    ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
    EXPECT_EQ(decoded->steps.value(0), (ComputerStep{3, "t", "key", "a.b", "tab"}));

    const QList<QByteArray> bad = {
        "",
        "not json",
        "[]",
        "{\"steps\":[]}",
        "{\"explanation\":\"e\"}",
        "{\"explanation\":null,\"steps\":[]}",
        "{\"explanation\":1,\"steps\":[]}",
        "{\"explanation\":\"e\",\"steps\":{}}",
        "{\"explanation\":\"e\",\"steps\":[1]}",
        R"({"explanation":"e","steps":[{"id":1.5,"title":"t","action":"k","app":"a","value":""}]})",
        R"({"explanation":"e","steps":[{"id":"1","title":"t","action":"k","app":"a","value":""}]})",
        R"({"explanation":"e","steps":[{"id":1e30,"title":"t","action":"k","app":"a","value":""}]})",
        R"({"explanation":"e","steps":[{"id":1,"title":"t","action":"k","app":"a"}]})",
        R"({"explanation":"e","steps":[{"id":1,"title":"t","action":"k","app":"a","value":0}]})",
        R"({"explanation":"e","steps":[]} trailing)"};
    for (const QByteArray& data : bad) {
        const Result<ComputerPlan> result = ComputerPlan::decode(data);
        ASSERT_FALSE(result) << data.toStdString();
        EXPECT_FALSE(result.error().message.isEmpty()) << data.toStdString();
    }
    EXPECT_EQ(ComputerPlan::decode(R"({"explanation":"e","steps":[{"title":"t","action":"k",)"
                                   R"("app":"a","value":""}]})")
                  .error()
                  .message,
              QString::fromUtf8("Step 1 has no “id” value."));
}
