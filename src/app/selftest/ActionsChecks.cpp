#include "SelfTest.h"

#include "actions/ComputerPlan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

// A plan written to disk and read back goes through the same decoding and validation as an
// assistant's answer file.
SelfTestResult aWrittenPlanDecodesAndValidates(SelfTestContext& context) {
    const ComputerPlan plan{
        QStringLiteral("Open an app and type a greeting"),
        {ComputerStep{1, QStringLiteral("Open Calculator"), QStringLiteral("open_app"),
                      QStringLiteral("com.apple.calculator"), QString()},
         ComputerStep{2, QStringLiteral("Open the page"), QStringLiteral("open_url"),
                      QStringLiteral("HTTPS://example.com/a?b=c"),
                      QStringLiteral("com.apple.Safari")},
         ComputerStep{3, QStringLiteral("Type"), QStringLiteral("type_text"),
                      QStringLiteral("com.apple.TextEdit"), QString::fromUtf8("Grüße 🙂")},
         ComputerStep{4, QStringLiteral("Save"), QStringLiteral("key"),
                      QStringLiteral("com.apple.TextEdit"), QStringLiteral("command+s")}}};
    // Fields in record order: the address belongs in value, the app in app.
    ComputerPlan fixed = plan;
    std::swap(fixed.steps[1].app, fixed.steps[1].value);

    const QString path = QDir(context.outputFolder).filePath(QStringLiteral("actions/plan.json"));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(fixed.encode()) < 0) {
        return QStringLiteral("cannot write %1").arg(path);
    }
    file.close();
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot read %1").arg(path);
    }
    const PlanResult decoded = ComputerPlan::decode(file.readAll());
    if (!decoded.ok()) {
        return QStringLiteral("decoding failed: %1").arg(decoded.error);
    }
    const PlanResult checked = decoded.plan->validated();
    if (!checked.ok() || *checked.plan != fixed) {
        return QStringLiteral("the plan did not come back unchanged: %1").arg(checked.error);
    }
    if (plan.validated().error != u"Only ordinary HTTP or HTTPS web addresses are supported.") {
        return QStringLiteral("a step with its address in the wrong field was accepted");
    }
    return std::nullopt;
}

SelfTestResult hostileStepsAreRefusedWithTheirMessages(SelfTestContext&) {
    struct Case {
        QString action, value, message;
    };
    const QList<Case> cases = {
        {"shell", "rm -rf /", "The plan requested an unsupported action."},
        {"open_url", "file:///etc/passwd",
         "Only ordinary HTTP or HTTPS web addresses are supported."},
        {"open_url", "https://user:secret@example.com/",
         "Only ordinary HTTP or HTTPS web addresses are supported."},
        {"key", "command+q", "The plan requested an unsupported keyboard shortcut."},
        {"type_text", "text\n",
         "Typing steps support up to 2,000 characters on one line. Use separate Return steps "
         "for line breaks."},
        {"open_app", "anything", "An app-opening step contained unexpected data."},
    };
    for (const Case& c : cases) {
        const ComputerPlan plan{QString(),
                                {ComputerStep{1, QStringLiteral("Rejected"), c.action,
                                              QStringLiteral("com.apple.TextEdit"), c.value}}};
        const PlanResult result = plan.validated();
        if (result.ok() || result.error != c.message) {
            return QStringLiteral("%1 “%2” gave “%3”").arg(c.action, c.value, result.error);
        }
    }
    if (ComputerPlan::decode(R"({"explanation":"","steps":[{"id":1.5,"title":"t",)"
                             R"("action":"key","app":"a.b","value":"tab"}]})")
            .ok()) {
        return QStringLiteral("a fractional step id was decoded");
    }
    const QString& schema = ComputerPlan::schema();
    if (schema.size() != 448 || QJsonDocument::fromJson(schema.toUtf8()).isNull()) {
        return QStringLiteral("the plan schema is not the 448-character JSON document");
    }
    return std::nullopt;
}

}  // namespace

std::vector<SelfTestCheck> actionsChecks() {
    return {
        {QStringLiteral("actions: a written plan decodes and validates"),
         aWrittenPlanDecodesAndValidates},
        {QStringLiteral("actions: hostile steps are refused with their messages"),
         hostileStepsAreRefusedWithTheirMessages},
    };
}
