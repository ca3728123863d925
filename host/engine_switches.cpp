/*
 * Chooses between software and GPU rendering and passes the choice to Qt through application
 * attributes and environment variables. EngineSettingsFromSwitches parses the switches,
 * ApplyEngineSettings sets the attributes and leaves a marker when GPU composition is wanted, and
 * ConfirmWindowComposition tries the backend and turns that marker into Qt's own variables or
 * withdraws it. The environment is the state these steps share: a marker beside a variable says
 * the host set it, which is how the later clean-up in ForgetWindowCompositionRequest and
 * EngineEnvironmentScope knows what it may remove.
 */
#include "engine_switches.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <qpa/qplatformbackingstore.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>
#include <private/qrhi_p.h>
#include <private/qwidget_p.h>
#ifdef Q_OS_WIN
#include <private/qrhid3d11_p.h>
#else
#include <QOffscreenSurface>
#include <private/qrhigles2_p.h>
#endif

#include <QFile>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

#ifdef Q_OS_WIN
constexpr const char *kRhiBackend = "d3d11";
#else
constexpr const char *kRhiBackend = "opengl";
#endif

// Clears all three variables without looking at the marker. A caller that must spare values the
// host did not set has to check the marker first, as ForgetWindowCompositionRequest does.
void withdrawCompositionRequest(EnvironmentAccess &env)
{
    env.unset(kWidgetsRhiVariable);
    env.unset(kWidgetsRhiBackendVariable);
    env.unset(kWidgetsRhiMarker);
}

// A resource that cannot be opened gives a default QShader, which compositorPipelineBuilds catches
// with isValid().
QShader compositorShader(const char *name)
{
    QFile file(QStringLiteral(":/qt-project.org/gui/painting/shaders/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QShader::fromSerialized(file.readAll()) : QShader();
}

// Any type other than the three vectors is read as a single float.
QRhiVertexInputAttribute::Format attributeFormat(QShaderDescription::VariableType type)
{
    switch (type) {
    case QShaderDescription::Vec4:
        return QRhiVertexInputAttribute::Float4;
    case QShaderDescription::Vec3:
        return QRhiVertexInputAttribute::Float3;
    case QShaderDescription::Vec2:
        return QRhiVertexInputAttribute::Float2;
    default:
        return QRhiVertexInputAttribute::Float;
    }
}

// The pipeline of Qt's backing-store compositor, built from its own shaders on an offscreen
// target: where the system cannot compile them (wine's HLSL compiler cannot), every frame of a
// composed window would stay black.
bool compositorPipelineBuilds(QRhi &rhi)
{
    const QShader vertex = compositorShader("backingstorecompose.vert.qsb");
    const QShader fragment = compositorShader("backingstorecompose.frag.qsb");
    if (!vertex.isValid() || !fragment.isValid())
        return false;
    // Nothing is drawn into these textures, only creation is tested, so a small size will do. The
    // RenderTarget flag is what lets this one be a colour attachment.
    const std::unique_ptr<QRhiTexture> target(rhi.newTexture(QRhiTexture::RGBA8, QSize(16, 16), 1, QRhiTexture::RenderTarget));
    const std::unique_ptr<QRhiTexture> source(rhi.newTexture(QRhiTexture::RGBA8, QSize(16, 16)));
    const std::unique_ptr<QRhiSampler> sampler(rhi.newSampler(QRhiSampler::Linear, QRhiSampler::Linear, QRhiSampler::None,
                                                              QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge));
    if (!target->create() || !source->create() || !sampler->create())
        return false;
    // The descriptor comes from the render target and must be set on it before create(). The
    // pipeline below gets the same descriptor, so the two are compatible.
    const std::unique_ptr<QRhiTextureRenderTarget> renderTarget(rhi.newTextureRenderTarget({target.get()}));
    const std::unique_ptr<QRhiRenderPassDescriptor> pass(renderTarget->newCompatibleRenderPassDescriptor());
    renderTarget->setRenderPassDescriptor(pass.get());
    if (!renderTarget->create())
        return false;
    // The resources and the vertex input as the shaders declare them.
    std::vector<std::unique_ptr<QRhiBuffer>> buffers;
    // The bindings hold raw pointers, so the buffers are kept in their own vector, which outlives
    // the resource bindings and the pipeline declared after it.
    QVarLengthArray<QRhiShaderResourceBinding, 4> bindings;
    for (const QShaderDescription::UniformBlock &block : vertex.description().uniformBlocks()) {
        buffers.emplace_back(rhi.newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, quint32(block.size)));
        if (!buffers.back()->create())
            return false;
        // The blocks are listed from the vertex shader alone, but each is visible to both stages,
        // so a fragment shader that declares the same binding finds it too.
        bindings.append(QRhiShaderResourceBinding::uniformBuffer(
            block.binding, QRhiShaderResourceBinding::VertexStage | QRhiShaderResourceBinding::FragmentStage,
            buffers.back().get()));
    }
    for (const QShaderDescription::InOutVariable &image : fragment.description().combinedImageSamplers())
        bindings.append(QRhiShaderResourceBinding::sampledTexture(image.binding, QRhiShaderResourceBinding::FragmentStage,
                                                                  source.get(), sampler.get()));
    const std::unique_ptr<QRhiShaderResourceBindings> resources(rhi.newShaderResourceBindings());
    resources->setBindings(bindings.cbegin(), bindings.cend());
    if (!resources->create())
        return false;
    QList<QShaderDescription::InOutVariable> inputs = vertex.description().inputVariables();
    // The offsets below are packed in this order, so sorting by location keeps the layout
    // independent of the order in which the description lists the inputs.
    std::sort(inputs.begin(), inputs.end(), [](const auto &a, const auto &b) { return a.location < b.location; });
    QVarLengthArray<QRhiVertexInputAttribute, 4> attributes;
    quint32 offset = 0;
    for (const QShaderDescription::InOutVariable &input : std::as_const(inputs)) {
        attributes.append({0, input.location, attributeFormat(input.type), offset});
        // Counts components by the enum's order, where Float, Vec2, Vec3 and Vec4 follow one
        // another: Vec3 gives 3, so 12 bytes. A Vec3 followed by a Vec2 gets offsets 0 and 12 and
        // leaves offset at 20, which then serves as the stride of the one interleaved buffer.
        offset += quint32(sizeof(float)) * quint32(input.type - QShaderDescription::Float + 1);
    }
    QRhiVertexInputLayout layout;
    layout.setBindings({offset});
    layout.setAttributes(attributes.cbegin(), attributes.cend());
    const std::unique_ptr<QRhiGraphicsPipeline> pipeline(rhi.newGraphicsPipeline());
    pipeline->setShaderStages({{QRhiShaderStage::Vertex, vertex}, {QRhiShaderStage::Fragment, fragment}});
    pipeline->setVertexInputLayout(layout);
    pipeline->setShaderResourceBindings(resources.get());
    pipeline->setRenderPassDescriptor(pass.get());
    return pipeline->create();
}

// Qt makes the backend for each window it composes and cannot go back to raster when that fails
// (the window's flushes then fail, or draw nothing), so the backend and the compositor's
// pipeline are made here first, as Qt would make them.
bool rhiBackendCanCompose()
{
    QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
    // There is no platform integration before the QGuiApplication exists, so a call made too early
    // answers false.
    if (!integration || !integration->hasCapability(QPlatformIntegration::RhiBasedRendering))
        return false;
#ifdef Q_OS_WIN
    QRhiD3D11InitParams params;
    const std::unique_ptr<QRhi> rhi(QRhi::create(QRhi::D3D11, &params));
#else
    QRhiGles2InitParams params;
    // QRhi only borrows the fallback surface. Declared before rhi, it is destroyed after it;
    // swapping the two would leave the backend with a dangling surface during its own clean-up.
    const std::unique_ptr<QOffscreenSurface> surface(QRhiGles2InitParams::newFallbackSurface());
    params.fallbackSurface = surface.get();
    const std::unique_ptr<QRhi> rhi(QRhi::create(QRhi::OpenGLES2, &params));
#endif
    return rhi && compositorPipelineBuilds(*rhi);
}

} // namespace

// Names must match exactly, without leading dashes, and the last occurrence wins. A bare
// "enable-software-rendering" counts as true; with a value, only "true" turns it on, so
// "enable-software-rendering=1" means off. Unknown switches are ignored.
EngineSettings EngineSettingsFromSwitches(const std::vector<std::string> &switches)
{
    EngineSettings settings;
    for (const std::string &s : switches) {
        const auto eq = s.find('=');
        const std::string name = s.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string("true") : s.substr(eq + 1);
        if (name == "enable-software-rendering")
            settings.softwareRendering = value == "true";
    }
    return settings;
}

void ApplyEngineSettings(const EngineSettings &settings, EnvironmentAccess &env)
{
    if (settings.softwareRendering) {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, true);
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, false);
        // A value that is already there is kept and gets no marker, so a child's dropInherited
        // will not remove it.
        if (!env.get(kSoftwareGlVariable)) {
            env.set(kSoftwareGlVariable, "1");
            env.set(kSoftwareGlMarker, "1");
        }
        withdrawCompositionRequest(env);
    } else {
        // Both branches write both attributes, so the pair stays opposite whatever was set before.
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, false);
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
        // Qt's switch itself is set once the backend has been created (ConfirmWindowComposition).
        withdrawCompositionRequest(env);
        // Must follow the withdrawal, which removes this marker too. Without it
        // ConfirmWindowComposition returns at once and the windows stay raster.
        env.set(kWidgetsRhiMarker, "1");
    }
}

const char *WindowRhiBackendName()
{
#ifdef Q_OS_WIN
    return "Direct3D 11";
#else
    return "OpenGL";
#endif
}

std::string ConfirmWindowComposition(EnvironmentAccess &env)
{
    if (!env.get(kWidgetsRhiMarker))
        return {};
    if (rhiBackendCanCompose()) {
        // The marker stays set beside these two, so that ForgetWindowCompositionRequest can clear
        // all three once Qt has read them.
        env.set(kWidgetsRhiVariable, "1");
        env.set(kWidgetsRhiBackendVariable, kRhiBackend);
        return {};
    }
    withdrawCompositionRequest(env);
    return std::string("[GPU] ") + WindowRhiBackendName()
        + " cannot compose the window here, falling back to software composition (raster)";
}

void ForgetWindowCompositionRequest(EnvironmentAccess &env)
{
    if (env.get(kWidgetsRhiMarker))
        withdrawCompositionRequest(env);
}

std::string DescribeWindowComposition(const QWidget &window)
{
    QBackingStore *store = window.backingStore();
    QPlatformBackingStore *platformStore = store ? store->handle() : nullptr;
    QRhi *rhi = platformStore ? platformStore->rhi() : nullptr;
    // Whether the window's flushes go to the RHI compositor, decided when its native window was
    // made.
    const bool composed = QWidgetPrivate::get(&window)->usesRhiFlush;
    // A window without a backing store or platform store ends up here as well, since rhi is then
    // null.
    if (!rhi || !composed)
        return "[GPU] Window composition: raster (software backing store)";
    std::string line = std::string("[GPU] Window composition: QRhi ") + rhi->backendName();
    const QByteArray device = rhi->driverInfo().deviceName;
    if (!device.isEmpty())
        line += " on " + device.toStdString();
    return line;
}

void PreferChineseFonts(EnvironmentAccess &env)
{
    if (!env.get(kFontLanguageVariable))
        env.set(kFontLanguageVariable, "zh-cn");
}

// The switch count is saved here, so the scope must be constructed before the start appends its
// own switch; otherwise restoreSwitches would put back the raised count.
EngineEnvironmentScope::EngineEnvironmentScope(EnvironmentAccess &env)
    : m_env(env)
    , m_count(env.get(kEngineSwitchCountVariable))
{
}

// Without its marker the rasteriser variable was not set by a host, so it stays.
void EngineEnvironmentScope::dropInherited()
{
    if (m_env.get(kSoftwareGlMarker)) {
        m_env.unset(kSoftwareGlVariable);
        m_env.unset(kSoftwareGlMarker);
    }
    ForgetWindowCompositionRequest(m_env);
}

// Does nothing until noteAddedSwitch has given a positive number. With a saved count of "2" and
// added switch 3, it removes variable 3 and sets the count to "2" again. If there was no count at
// construction, the variable is removed rather than left behind.
void EngineEnvironmentScope::restoreSwitches()
{
    if (m_addedSwitch <= 0)
        return;
    m_env.unset(kEngineSwitchVariablePrefix + std::to_string(m_addedSwitch));
    if (m_count)
        m_env.set(kEngineSwitchCountVariable, *m_count);
    else
        m_env.unset(kEngineSwitchCountVariable);
    // Makes a second call a no-op.
    m_addedSwitch = 0;
}
