#pragma once
// The 2D shaders in GLSL 430, compiled at device creation.

namespace vh::platform {

// Vertex stage: uniform block MatrixBuffer (binding 0) with one mat4; inputs
// position (location 0, vec2), color (1, vec4), texCoord (2, vec2).
extern const char* const kVertexShader2D;
// The sample at the texture coordinates (unit 0) times the vertex colour.
extern const char* const kPixelShader2D;
// Four layers (units 0-3) weighted by a weight texture (unit 4) or by
// BlendParams.fallbackWeights (binding 1); created with every device for the
// layers above, never bound by the 2D batch.
extern const char* const kPixelShaderBlend4;

// Compiles and links a program; throws std::runtime_error(failMessage) on any
// compile or link failure, after writing the compiler's log to stderr.
unsigned int BuildProgram(const char* vertexSource, const char* vertexFailMessage, const char* fragmentSource,
                          const char* fragmentFailMessage);

}  // namespace vh::platform
