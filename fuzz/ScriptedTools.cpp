// The tool runner of the fuzz targets: every tool answers from memory, so an input never starts a
// process. Defines all of core/ToolRunner.h, so the real runner is not linked.

#include "FuzzSupport.h"

#include "core/ToolRunner.h"

namespace {
Fuzz::ToolAnswer& Answer() {
    static Fuzz::ToolAnswer answer;
    return answer;
}
}  // namespace

namespace Fuzz {
void SetToolAnswer(ToolAnswer answer) {
    Answer() = std::move(answer);
}
}  // namespace Fuzz

namespace Core {

// No tool runs, so none is ever stopped for its time.
void SetToolReport(std::function<void(const QString& line)>) {}

QString ToolPath(const QString& name) {
    return name;
}

int ToolTimeoutMs(const QString&) {
    return 1000;
}

ToolResult RunTool(const QString& nameOrPath, const QStringList& arguments, const ToolOptions&) {
    ToolResult result;
    result.started = true;
    result.exitStatus = 0;
    if (Answer()) result.output = Answer()(nameOrPath, arguments);
    return result;
}

// An input's tools answer at once; a started one answers as the next event, as the real runner does.
class ScriptedJob final : public ToolJob {
public:
    explicit ScriptedJob(QObject* parent) : ToolJob(parent) {}
};

ToolJob::~ToolJob() = default;
bool ToolJob::IsRunning() const {
    return false;
}
void ToolJob::Stop() {}

ToolJob* StartTool(const QString& nameOrPath, const QStringList& arguments, const ToolOptions& options,
                   ToolFinishedHandler handler, QObject* parent) {
    auto* job = new ScriptedJob(parent);
    QMetaObject::invokeMethod(
        job, [result = RunTool(nameOrPath, arguments, options), handler = std::move(handler)] { handler(result); },
        Qt::QueuedConnection);
    return job;
}

}  // namespace Core
