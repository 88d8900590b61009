#include "video/librashader_gl/rs_compile.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

#include <mutex>
#include <sstream>
#include <vector>

namespace rs {
namespace {

std::once_flag g_glslang_once;

const EShMessages kMessages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);

// glslang's "ERROR: 0:12: 'x' : undeclared identifier" with the string and
// line replaced by the file and line the text came from.
std::string readable_log(const std::string& log, const StageSources& sources, const Stage& stage,
                         const char* stage_name) {
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::string kind;
        for (const char* prefix : {"ERROR: ", "WARNING: "}) {
            if (line.rfind(prefix, 0) == 0) {
                kind = prefix;
                line = line.substr(kind.size());
            }
        }
        if (kind == "WARNING: ") continue;
        // "0:12: message": the string index, then the line.
        const size_t colon = line.find(':');
        const size_t second = colon == std::string::npos ? colon : line.find(':', colon + 1);
        std::string place;
        if (second != std::string::npos) {
            const int number = std::atoi(line.c_str() + colon + 1);
            place = where(sources, stage, number);
            if (!place.empty()) line = line.substr(second + 1);
        }
        if (line.find("compilation errors.") != std::string::npos || line.find("compilation terminated") != std::string::npos)
            continue;
        while (!line.empty() && line[0] == ' ') line.erase(0, 1);
        if (!out.empty()) out += "\n";
        out += (place.empty() ? sources.files[0] + " (" + stage_name + ")" : place) + ": " + line;
    }
    if (out.empty()) out = sources.files[0] + " (" + stage_name + "): the shader does not compile";
    return out;
}

bool to_spirv(const StageSources& sources, const Stage& stage, EShLanguage language, std::vector<uint32_t>* spirv,
              std::string* error) {
    const char* name = language == EShLangVertex ? "vertex" : "fragment";
    glslang::TShader shader(language);
    const char* text = stage.text.c_str();
    shader.setStrings(&text, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    if (!shader.parse(GetDefaultResources(), 450, false, kMessages)) {
        *error = readable_log(shader.getInfoLog(), sources, stage, name);
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(kMessages)) {
        *error = readable_log(program.getInfoLog(), sources, stage, name);
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = true;
    glslang::GlslangToSpv(*program.getIntermediate(language), *spirv, &options);
    return !spirv->empty();
}

struct CrossError {
    std::string text;
};

void on_cross_error(void* user, const char* text) { static_cast<CrossError*>(user)->text = text ? text : ""; }

void rename_list(spvc_compiler compiler, spvc_resources resources, spvc_resource_type type, const char* variable,
                 const char* type_name, const char* stage) {
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    if (spvc_resources_get_resource_list_for_type(resources, type, &list, &count) != SPVC_SUCCESS) return;
    for (size_t i = 0; i < count; ++i) {
        const std::string suffix = std::string(stage) + (i ? std::to_string(i) : "");
        spvc_compiler_set_name(compiler, list[i].id, (std::string(variable) + suffix).c_str());
        spvc_compiler_set_name(compiler, list[i].base_type_id, (std::string(type_name) + suffix).c_str());
    }
}

void rename_by_location(spvc_compiler compiler, spvc_resources resources, spvc_resource_type type) {
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    if (spvc_resources_get_resource_list_for_type(resources, type, &list, &count) != SPVC_SUCCESS) return;
    for (size_t i = 0; i < count; ++i) {
        const unsigned location = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
        spvc_compiler_set_name(compiler, list[i].id, ("lrs_io_" + std::to_string(location)).c_str());
    }
}

bool to_glsl(const std::vector<uint32_t>& spirv, const Target& target, bool vertex, std::string* out,
             std::string* error, const std::string& file) {
    CrossError failure;
    spvc_context context = nullptr;
    if (spvc_context_create(&context) != SPVC_SUCCESS) {
        *error = file + ": SPIRV-Cross could not start";
        return false;
    }
    spvc_context_set_error_callback(context, on_cross_error, &failure);
    bool ok = false;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_resources resources = nullptr;
    spvc_compiler_options options = nullptr;
    const char* source = nullptr;
    if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) == SPVC_SUCCESS &&
        spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) ==
            SPVC_SUCCESS &&
        spvc_compiler_create_shader_resources(compiler, &resources) == SPVC_SUCCESS &&
        spvc_compiler_create_compiler_options(compiler, &options) == SPVC_SUCCESS) {
        const char* stage = vertex ? "_vs" : "_fs";
        rename_list(compiler, resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, "lrs_ubo", "lrs_UBO", stage);
        rename_list(compiler, resources, SPVC_RESOURCE_TYPE_PUSH_CONSTANT, "lrs_pc", "lrs_Push", stage);
        rename_by_location(compiler, resources, vertex ? SPVC_RESOURCE_TYPE_STAGE_OUTPUT : SPVC_RESOURCE_TYPE_STAGE_INPUT);
        spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, static_cast<unsigned>(target.version));
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, target.es ? SPVC_TRUE : SPVC_FALSE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES_DEFAULT_FLOAT_PRECISION_HIGHP, SPVC_TRUE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES_DEFAULT_INT_PRECISION_HIGHP, SPVC_TRUE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
        if (spvc_compiler_install_compiler_options(compiler, options) == SPVC_SUCCESS &&
            spvc_compiler_compile(compiler, &source) == SPVC_SUCCESS && source) {
            *out = source;
            ok = true;
        }
    }
    if (!ok)
        *error = file + " (" + (vertex ? "vertex" : "fragment") + "): SPIRV-Cross: " +
                 (failure.text.empty() ? std::string("the translation failed") : failure.text);
    spvc_context_destroy(context);
    return ok;
}

}  // namespace

bool translate(const StageSources& sources, const Target& target, Translated* out, std::string* error) {
    std::call_once(g_glslang_once, [] { glslang::InitializeProcess(); });
    std::vector<uint32_t> vertex, fragment;
    if (!to_spirv(sources, sources.vertex, EShLangVertex, &vertex, error)) return false;
    if (!to_spirv(sources, sources.fragment, EShLangFragment, &fragment, error)) return false;
    return to_glsl(vertex, target, true, &out->vertex, error, sources.files[0]) &&
           to_glsl(fragment, target, false, &out->fragment, error, sources.files[0]);
}

}  // namespace rs
