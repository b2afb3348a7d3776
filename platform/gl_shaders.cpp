/*
 * Holds the GLSL sources of the 2D path and turns a vertex and fragment pair into a linked
 * program. BuildProgram sends each source through CompileStage, links the two shaders and returns
 * a program the caller must delete. A compile or link failure frees the GL objects made so far
 * before it throws. A GL context must be current. Block and sampler bindings are fixed in the
 * shader text, so code that binds them must use the same numbers.
 */
#include "platform/gl_shaders.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include <epoxy/gl.h>

namespace vh::platform {

// The matrix is stored row-major in row-vector convention; GLSL reads the block
// column-major, i.e. it sees the transpose, so `projection * p` equals the
// row-vector product p * M.
const char* const kVertexShader2D = R"(#version 430 core
layout(std140, binding = 0) uniform MatrixBuffer { mat4 projection; };
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 texCoord;
out vec4 vColor;
out vec2 vTexCoord;
void main() {
  gl_Position = projection * vec4(position, 0.0, 1.0);
  vColor = color;
  vTexCoord = texCoord;
}
)";

const char* const kPixelShader2D = R"(#version 430 core
layout(binding = 0) uniform sampler2D shaderTexture;
in vec4 vColor;
in vec2 vTexCoord;
out vec4 fragColor;
void main() {
  fragColor = texture(shaderTexture, vTexCoord) * vColor;
}
)";

// Negative weights become 0 and the rest are scaled to sum to 1: (2, 1, 1, 0) gives (0.5, 0.25,
// 0.25, 0). The 1e-5 floor avoids dividing by zero, so all-zero weights give transparent black.
const char* const kPixelShaderBlend4 = R"(#version 430 core
layout(binding = 0) uniform sampler2D layer0;
layout(binding = 1) uniform sampler2D layer1;
layout(binding = 2) uniform sampler2D layer2;
layout(binding = 3) uniform sampler2D layer3;
layout(binding = 4) uniform sampler2D weightTexture;
layout(std140, binding = 1) uniform BlendParams {
  vec4 fallbackWeights;
  vec4 flags;  // x > 0.5: use the weight texture
};
in vec4 vColor;
in vec2 vTexCoord;
out vec4 fragColor;
void main() {
  vec4 w = flags.x > 0.5 ? texture(weightTexture, vTexCoord) : fallbackWeights;
  w = max(w, vec4(0.0));
  w /= max(1e-5, w.x + w.y + w.z + w.w);
  vec4 c = texture(layer0, vTexCoord) * w.x + texture(layer1, vTexCoord) * w.y +
           texture(layer2, vTexCoord) * w.z + texture(layer3, vTexCoord) * w.w;
  fragColor = c * vColor;
}
)";

namespace {

GLuint CompileStage(GLenum stage, const char* source, const char* failMessage) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // GL counts the terminating null, so a length of 1 is an empty log.
        if (length > 1) {
            std::string log(static_cast<size_t>(length), '\0');
            glGetShaderInfoLog(shader, length, nullptr, log.data());
            std::fprintf(stderr, "%s\n", log.c_str());
        }
        glDeleteShader(shader);
        throw std::runtime_error(failMessage);
    }
    return shader;
}

}  // namespace

unsigned int BuildProgram(const char* vertexSource, const char* vertexFailMessage, const char* fragmentSource,
                          const char* fragmentFailMessage) {
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, vertexFailMessage);
    GLuint fs = 0;
    try {
        fs = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, fragmentFailMessage);
    } catch (...) {
        // No program owns the vertex shader yet, so it would leak if the fragment stage threw.
        glDeleteShader(vs);
        throw;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // An attached shader is only marked for deletion here; GL frees it when the program is
    // deleted, on success or failure alike.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        if (length > 1) {
            std::string log(static_cast<size_t>(length), '\0');
            glGetProgramInfoLog(program, length, nullptr, log.data());
            std::fprintf(stderr, "%s\n", log.c_str());
        }
        glDeleteProgram(program);
        // A link failure has no message of its own and carries the fragment stage's; the log on
        // stderr tells the two apart.
        throw std::runtime_error(fragmentFailMessage);
    }
    return program;
}

}  // namespace vh::platform
