#include "actions/ComputerPlan.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString M1 =
    QStringLiteral("The plan is too large or contains duplicate steps. Try a simpler request.");
const QString M2 = QStringLiteral("The plan contains an invalid app or step title.");
const QString M3 = QStringLiteral("An app-opening step contained unexpected data.");
const QString M4 = QStringLiteral("Only ordinary HTTP or HTTPS web addresses are supported.");
const QString M5 = QStringLiteral(
    "Typing steps support up to 2,000 characters on one line. Use separate Return steps for "
    "line breaks.");
const QString M6 = QStringLiteral("The plan requested an unsupported keyboard shortcut.");
const QString M7 = QStringLiteral("The plan requested an unsupported action.");

ComputerStep step(const QString& action, const QString& value, qint64 id = 1,
                  const QString& app = QStringLiteral("com.apple.TextEdit")) {
    return ComputerStep{id, QStringLiteral("Rejected"), action, app, value};
}

// The message of validating a plan made of one step, or "ok".
QString verdict(const ComputerStep& single) {
    const PlanResult result = ComputerPlan{QStringLiteral("Plan"), {single}}.validated();
    return result.ok() ? QStringLiteral("ok") : result.error;
}

QString verdict(const ComputerPlan& plan) {
    const PlanResult result = plan.validated();
    return result.ok() ? QStringLiteral("ok") : result.error;
}

QString repeated(const QString& unit, int count) {
    return unit.repeated(count);
}

QList<ComputerStep> openSteps(int count) {
    QList<ComputerStep> steps;
    for (int i = 0; i < count; ++i) {
        steps.append(step(QStringLiteral("open_app"), QString(), i + 1));
    }
    return steps;
}

}  // namespace

TEST(ComputerPlan, schemaIsTheExactOneLineJsonDocumentHandedToTheAssistant) {
    const QString& schema = ComputerPlan::schema();
    EXPECT_EQ(schema.size(), 448);
    EXPECT_FALSE(schema.contains(u'\n'));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(schema.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // Re-serialising the parsed document compactly reproduces every byte except key order,
    // so compare the parts that matter to the assistant.
    const QJsonObject items = document.object()
                                  .value("properties")
                                  .toObject()
                                  .value("steps")
                                  .toObject()
                                  .value("items")
                                  .toObject();
    EXPECT_EQ(items["required"].toVariant().toStringList(),
              (QStringList{"id", "title", "action", "app", "value"}));
    EXPECT_EQ(items.value("properties")
                  .toObject()
                  .value("action")
                  .toObject()
                  .value("enum")
                  .toVariant()
                  .toStringList(),
              (QStringList{"open_app", "open_url", "type_text", "key"}));
    EXPECT_TRUE(schema.startsWith(u"{\"type\":\"object\",\"additionalProperties\":false,"));
    EXPECT_TRUE(schema.endsWith(u"\"value\":{\"type\":\"string\"}}}}}}"));
}

TEST(ComputerPlan, instructionsEndWithTheRequestLabelAndItsBlank) {
    const QString& text = ComputerPlan::instructions();
    EXPECT_TRUE(text.startsWith(u"Make a simple macOS action plan for the user's request below."));
    EXPECT_TRUE(text.endsWith(u"explain any manual positioning needed. Request: "));
    EXPECT_TRUE(text.contains(u"type_text (one line, <=2000 UTF16 units)"));
}

TEST(ComputerPlanValidation, aValidPlanComesBackUnchangedAndAnEmptyOneIsValid) {
    const ComputerPlan plan{
        QStringLiteral("Open an app"),
        {ComputerStep{1, QStringLiteral("Open Calculator"), QStringLiteral("open_app"),
                      QStringLiteral("com.apple.calculator"), QString()}}};
    const PlanResult result = plan.validated();
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(*result.plan, plan);

    const ComputerPlan empty{QStringLiteral("I need to see your screen."), {}};
    EXPECT_EQ(*empty.validated().plan, empty);
}

TEST(ComputerPlanValidation, sizeLimitsHoldAtTheirExactBoundaries) {
    EXPECT_EQ(verdict(ComputerPlan{QString(), openSteps(12)}), "ok");
    EXPECT_EQ(verdict(ComputerPlan{QString(), openSteps(13)}), M1);

    // Characters are grapheme clusters: "e" + combining acute is one character.
    const QString accented = QStringLiteral("e\u0301");
    EXPECT_EQ(verdict(ComputerPlan{repeated(accented, 4000), openSteps(1)}), "ok");
    EXPECT_EQ(verdict(ComputerPlan{repeated(accented, 4001), openSteps(1)}), M1);
    EXPECT_EQ(verdict(ComputerPlan{repeated("x", 4001), {}}), M1);

    ComputerStep titled = step("open_app", QString());
    titled.title = repeated(accented, 300);
    EXPECT_EQ(verdict(titled), "ok");
    titled.title = repeated("t", 301);
    EXPECT_EQ(verdict(titled), M2);

    const QString app159 = "com." + repeated("a", 155);
    EXPECT_EQ(verdict(step("open_app", QString(), 1, app159)), "ok");
    EXPECT_EQ(verdict(step("open_app", QString(), 1, app159 + "b")), M2);

    const QString host = QStringLiteral("https://example.com/");
    EXPECT_EQ(verdict(step("open_url", host + repeated("a", 2048 - host.size()))), "ok");
    EXPECT_EQ(verdict(step("open_url", host + repeated("a", 2049 - host.size()))), M4);

    // Typing length is counted in UTF-16 units: an astral emoji counts two.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x99\x82");
    EXPECT_EQ(verdict(step("type_text", repeated("a", 2000))), "ok");
    EXPECT_EQ(verdict(step("type_text", repeated("a", 2001))), M5);
    EXPECT_EQ(verdict(step("type_text", repeated("a", 1998) + emoji)), "ok");
    EXPECT_EQ(verdict(step("type_text", repeated("a", 1999) + emoji)), M5);
}

TEST(ComputerPlanValidation, rulesApplyInOrderAndTheFirstFailingStepDecides) {
    QList<ComputerStep> thirteen = openSteps(13);
    thirteen[1].id = 1;
    thirteen[2].action = "shell";
    EXPECT_EQ(verdict(ComputerPlan{QString(), thirteen}), M1);

    EXPECT_EQ(verdict(ComputerPlan{QString(),
                                   {step("open_app", QString(), 7), step("key", "return", 7)}}),
              M1);

    ComputerStep untitledShell = step("shell", "rm -rf /");
    untitledShell.title.clear();
    EXPECT_EQ(verdict(untitledShell), M2);

    EXPECT_EQ(verdict(ComputerPlan{QString(),
                                   {step("key", "command+q", 1), step("type_text", "x\n", 2)}}),
              M6);
    EXPECT_EQ(verdict(ComputerPlan{repeated("x", 4001), {step("shell", "", 1)}}), M1);
}

TEST(ComputerPlanValidation, appIdentifiersNeedTwoPiecesAndNoSlashOrWhiteSpace) {
    EXPECT_EQ(verdict(step("open_app", QString(), 1, "TextEdit")), M2);
    EXPECT_EQ(verdict(step("open_app", QString(), 1, ".TextEdit")), M2);
    EXPECT_EQ(verdict(step("open_app", QString(), 1, "TextEdit..")), M2);
    EXPECT_EQ(verdict(step("open_app", QString(), 1, "")), M2);
    EXPECT_EQ(verdict(step("open_app", QString(), 1, "com.apple.TextEdit ")), M2);
    EXPECT_EQ(verdict(step("open_app", QString(), 1, "com.apple\nTextEdit")), M2);
    EXPECT_EQ(verdict(step("open_app", QString(), 1, QString::fromUtf16(u"com.apple\u3000x"))), M2);
    EXPECT_EQ(verdict(step("open_app", QString(), 1, QString::fromUtf16(u"com.apple\u2028x"))), M2);
    EXPECT_EQ(verdict(step("open_app", QString(), 1, "com.apple/TextEdit")), M2);
    EXPECT_EQ(verdict(step("open_app", QString(), 1, "..com.x")), "ok");
    EXPECT_EQ(verdict(step("open_app", QString(), 1, "org.gnome.TextEditor")), "ok");
    // A title of blanks only passes: only emptiness is tested.
    ComputerStep blankTitle = step("open_app", QString());
    blankTitle.title = "   ";
    EXPECT_EQ(verdict(blankTitle), "ok");
}

TEST(ComputerPlanValidation, eachActionChecksItsOwnValue) {
    EXPECT_EQ(verdict(step("shell", "rm -rf /")), M7);
    EXPECT_EQ(verdict(step("Open_app", "")), M7);
    EXPECT_EQ(verdict(step("open_app", " ")), M3);
    EXPECT_EQ(verdict(step("open_app", "https://example.com")), M3);
    EXPECT_EQ(verdict(step("key", "command+q")), M6);
    EXPECT_EQ(verdict(step("key", "return")), "ok");
    EXPECT_EQ(verdict(step("key", "Return")), M6);
    EXPECT_EQ(verdict(step("key", "command+A")), M6);
    EXPECT_EQ(verdict(step("key", " tab")), M6);
    EXPECT_EQ(verdict(step("key", "command+f")), "ok");
}

TEST(ComputerPlanValidation, typedTextIsOneLineWithoutControlCharacters) {
    EXPECT_EQ(verdict(step("type_text", "text\n")), M5);
    EXPECT_EQ(verdict(step("type_text", "a\tb")), M5);
    EXPECT_EQ(verdict(step("type_text", "a\rb")), M5);
    EXPECT_EQ(verdict(step("type_text", QStringLiteral("a\u007Fb"))), M5);
    EXPECT_EQ(verdict(step("type_text", QString(QChar(0)))), M5);
    EXPECT_EQ(verdict(step("type_text", "")), M5);
    // C1 controls and line separators are allowed; only C0 and DEL are refused.
    EXPECT_EQ(verdict(step("type_text", QStringLiteral("a\u0085b\u009F"))), "ok");
    EXPECT_EQ(verdict(step("type_text", QString::fromUtf8("Grüße, 世界 🙂"))), "ok");
    EXPECT_EQ(verdict(step("type_text", " ")), "ok");
}

TEST(ComputerPlanValidation, onlyOrdinaryHttpAddressesWithAHostAndNoUserPass) {
    const QStringList accepted = {
        "https://example.com", "HTTPS://EXAMPLE.COM/path?q=1#frag", "http://example.com:8080/a",
        "https://[::1]/",      "http://192.168.0.1/x%20y",          "hTtP://example.com",
    };
    for (const QString& address : accepted) {
        EXPECT_EQ(verdict(step("open_url", address)), "ok") << address.toStdString();
    }
    const QStringList refused = {
        "file:///etc/passwd",
        "https://user@example.com/",
        "https://user:secret@example.com/",
        "https://:secret@example.com/",
        "https://@example.com/",
        "https:///path-without-host",
        "http:example.com",
        "https:",
        "example.com",
        "//example.com/path",
        "javascript:alert(1)",
        "ftp://example.com/",
        "https://exa mple.com/",
        " https://example.com/",
        "https://example.com/\n",
        "https://example.com\\@evil.com/",
        "https://example.com:99999/",
        "",
    };
    for (const QString& address : refused) {
        EXPECT_EQ(verdict(step("open_url", address)), M4) << address.toStdString();
    }
}

TEST(ComputerPlanDecoding, missingKeysWrongTypesAndFractionalIdsFailButUnknownKeysAreIgnored) {
    const QByteArray good =
        R"({"explanation":"e","extra":[1],"steps":[{"id":3,"title":"t","action":"key",)"
        R"("app":"a.b","value":"tab","note":null}]})";
    const PlanResult decoded = ComputerPlan::decode(good);
    ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
    EXPECT_EQ(decoded.plan->steps.value(0), (ComputerStep{3, "t", "key", "a.b", "tab"}));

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
        R"({"explanation":"e","steps":[]} trailing)",
    };
    for (const QByteArray& data : bad) {
        const PlanResult result = ComputerPlan::decode(data);
        EXPECT_FALSE(result.ok()) << data.toStdString();
        EXPECT_FALSE(result.error.isEmpty()) << data.toStdString();
    }
    EXPECT_EQ(ComputerPlan::decode(R"({"explanation":"e","steps":[{"title":"t","action":"k",)"
                                   R"("app":"a","value":""}]})")
                  .error,
              QString::fromUtf8("Step 1 has no “id” value."));
}

TEST(ComputerPlanDecoding, largeIntegerIdsSurviveAnEncodeDecodeRoundTrip) {
    const ComputerPlan plan{
        QString::fromUtf8("Ünïcode 🙂"),
        {step("open_app", QString(), 9007199254740993LL), step("key", "return", 9007199254740992LL),
         step("key", "tab", -9223372036854775807LL - 1)}};
    const PlanResult decoded = ComputerPlan::decode(plan.encode());
    ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
    EXPECT_EQ(*decoded.plan, plan);
    // The first two ids differ only beyond double precision and must stay distinct.
    EXPECT_TRUE(decoded.plan->validated().ok());
}
