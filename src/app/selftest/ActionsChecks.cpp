#include "app/selftest/SelfTest.h"

#include "core/actions/ComputerPlan.h"
#include "core/actions/ComputerPlanner.h"
#include "core/actions/PlannerHost.h"
#include "core/actions/StepRunner.h"
#include "core/assistants/AssistantTraits.h"
#include "core/services/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <map>
#include <memory>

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
    const Result<ComputerPlan> decoded = ComputerPlan::decode(file.readAll());
    if (!decoded) {
        return QStringLiteral("decoding failed: %1").arg(decoded.error().message);
    }
    const Result<ComputerPlan> checked = decoded->validated();
    if (!checked) {
        return QStringLiteral("the plan did not come back unchanged: %1")
            .arg(checked.error().message);
    }
    if (*checked != fixed) {
        return QStringLiteral("the plan did not come back unchanged: ");
    }
    // An address in the app field fails the app rule before the action is looked at.
    if (const Result<ComputerPlan> refused = plan.validated();
        refused || refused.error().message != u"The plan contains an invalid app or step title.") {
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
        const Result<ComputerPlan> result = plan.validated();
        if (result || result.error().message != c.message) {
            return QStringLiteral("%1 “%2” gave “%3”")
                .arg(c.action, c.value, result ? QString() : result.error().message);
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

// Runs planning sessions through the login shell, as terminal sessions do, without a
// workspace: the check covers the command line, the schema file and the answer handling.
class ShellHost : public PlannerHost {
public:
    ShellHost(QString codex, QString plans)
        : m_codex(std::move(codex)), m_plans(std::move(plans)) {}

    QMap<QString, QString> availableAssistants() const override {
        return {{AssistantTraits::desktopPlanner().stock.id, m_codex}};
    }
    QString plansFolder() const override { return m_plans; }
    QUuid startSession(const QString&, const QString&, const QString& command,
                       const QString& directory, FinishHandler onFinish) override {
        auto* process = new QProcess(&m_owner);
        process->setWorkingDirectory(directory);
        QObject::connect(
            process, &QProcess::finished,
            [process, onFinish](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                onFinish(status == QProcess::NormalExit ? std::optional(code) : std::nullopt);
            });
        process->start(QStringLiteral("/bin/zsh"),
                       {QStringLiteral("-l"), QStringLiteral("-c"), command});
        return QUuid::createUuid();
    }
    void stopSession(const QUuid&) override {}
    void showSession(const QUuid&) override {}
    void showActionsPage() override {}

private:
    QString m_codex, m_plans;
    QObject m_owner;
};

// Planning never reaches the desktop; every desktop operation is refused.
class NoDesktop : public StepRunner {
public:
    Result<InstalledApplication> application(const QString&) override {
        return Error{Error::Kind::NotFound, QStringLiteral("nothing is installed")};
    }
    void openApplication(const InstalledApplication&, OpenHandler handler) override {
        handler(Error{Error::Kind::Unavailable, QStringLiteral("unavailable")});
    }
    void openUrl(const QString&, const InstalledApplication&, DoneHandler handler) override {
        handler(Error{Error::Kind::Unavailable, QStringLiteral("unavailable")});
    }
    std::optional<RunningApplication> running(const RunningApplication&) override {
        return std::nullopt;
    }
    std::optional<RunningApplication> frontApplication() override { return std::nullopt; }
    bool accessibilityTrusted() override { return false; }
    void send(const ComputerStep&, const RunningApplication&, DoneHandler handler) override {
        handler(Error{Error::Kind::Unavailable, QStringLiteral("unavailable")});
    }
};

// A stand-in Codex that checks it was handed the schema and answers with a plan that
// repeats the request, so quoting damage shows as a different plan.
SelfTestResult planningThroughTheLoginShellYieldsTheAnswer(SelfTestContext& context) {
    const QDir folder(QDir(context.outputFolder).filePath(QStringLiteral("actions-planning")));
    QDir().mkpath(folder.path());
    const QString codex = folder.filePath(QStringLiteral("codex"));
    QFile script(codex);
    if (!script.open(QIODevice::WriteOnly) ||
        script.write("#!/bin/sh\n"
                     "schema=$8; answer=${10}; prompt=${11}\n"
                     "grep -q '\"type_text\"' \"$schema\" || exit 3\n"
                     "request=${prompt##*Request: }\n"
                     "printf '{\"explanation\":\"%s\",\"steps\":[{\"id\":1,\"title\":\"Open\",'"
                     "'\"action\":\"open_app\",\"app\":\"com.apple.TextEdit\",\"value\":\"\"}]}' "
                     "\"$request\" > \"$answer\"\n") < 0) {
        return QStringLiteral("cannot write %1").arg(codex);
    }
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ShellHost host(codex, folder.filePath(QStringLiteral("Computer plans")));
    NoDesktop desktop;
    ScriptedDialogs dialogs;
    ComputerPlanner planner(host, desktop, dialogs);
    const QString request = QStringLiteral("it's $(date) `id` ; done");
    planner.setTask(request);
    planner.prepare();
    if (!planner.planning()) {
        return QStringLiteral("planning did not start: %1").arg(planner.message());
    }
    if (!selfTestWaitUntil([&] { return !planner.planning(); }, 10000)) {
        return QStringLiteral("planning did not finish");
    }
    if (!planner.plan() || planner.plan()->explanation != request ||
        planner.message() != u"Review the steps below. Run next step performs one action only.") {
        return QStringLiteral("unexpected outcome: %1").arg(planner.message());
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
        {QStringLiteral("actions: planning through the login shell yields the answer"),
         planningThroughTheLoginShellYieldsTheAnswer},
    };
}
