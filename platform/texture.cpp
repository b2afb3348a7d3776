/*
 * Makes, fills and frees the GL objects behind a texture handle. Creation allocates empty storage,
 * plus a framebuffer for render targets, and registers the finished record with its device; an
 * upload then fills level 0, and release unregisters the record before deleting it. All three
 * activate the device before their GL calls, and creation and upload put back the texture binding
 * they found, so code that bound another texture is not disturbed.
 */
#include "platform/texture.h"

#include <vector>

#include <epoxy/gl.h>

#include "core/log.h"
#include "platform/graphics_device.h"
#include "platform/texture_files.h"
#include "platform/vyr_platform.h"

namespace vh::platform {

VYR_Texture* CreateGlTexture(GraphicsDevice* device, int width, int height, int kind, int mipLevels) {
    if (!device) return nullptr;
    if (width <= 0 || height <= 0 || width > device->MaxTextureSize() || height > device->MaxTextureSize()) {
        VYR_LogError("Texture: bad size %dx%d", width, height);
        return nullptr;
    }
    if (kind != VYR_TEXTURE_DYNAMIC && kind != VYR_TEXTURE_RENDER_TARGET) kind = VYR_TEXTURE_STATIC;
    if (mipLevels < 1) mipLevels = 1;
    device->Activate();
    // Empties GL's error queue, so the check after allocation reports only what these calls raised
    // and an older error cannot fail a good texture.
    while (glGetError() != GL_NO_ERROR) {
    }

    auto* tex = new VYR_Texture;
    tex->width = width;
    tex->height = height;
    tex->kind = kind;
    tex->mipLevels = mipLevels;
    tex->device = device;

    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &tex->texture);
    glBindTexture(GL_TEXTURE_2D, tex->texture);
    // This storage is immutable: its size and level count are fixed here, so later uploads can
    // only replace pixels within it.
    glTexStorage2D(GL_TEXTURE_2D, mipLevels, GL_RGBA8, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mipLevels - 1);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    bool ok = glGetError() == GL_NO_ERROR;

    if (ok && kind == VYR_TEXTURE_RENDER_TARGET) {
        GLint previousFbo = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFbo);
        glGenFramebuffers(1, &tex->framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tex->framebuffer);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->texture, 0);
        ok = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
    }
    // A failed texture was never adopted, so its GL names and record are deleted directly, without
    // asking the device to forget it.
    if (!ok) {
        VYR_LogError("Texture: GL could not create a %dx%d texture (kind %d)", width, height, kind);
        if (tex->framebuffer) glDeleteFramebuffers(1, &tex->framebuffer);
        glDeleteTextures(1, &tex->texture);
        delete tex;
        return nullptr;
    }
    device->AdoptTexture(tex);
    return tex;
}

bool UploadTexturePixels(VYR_Texture* texture, const uint8_t* rgba, int pitch) {
    if (!texture || !rgba || !texture->device || !texture->texture) return false;
    if (pitch < texture->width * 4) return false;
    texture->device->Activate();
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in pixels, so one call works only when the pitch is a multiple of
    // 4: width 10 with pitch 48 gives a row length of 12. A pitch of 42 goes up row by row
    // instead.
    if (pitch % 4 == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture->width, texture->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        for (int row = 0; row < texture->height; ++row)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, texture->width, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                            rgba + static_cast<size_t>(row) * pitch);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return true;
}

void ReleaseTexture(VYR_Texture* texture) {
    if (!texture) return;
    // With a null device only the record is deleted and no GL call is made.
    if (texture->device) {
        texture->device->Activate();
        texture->device->ForgetTexture(texture);
        if (texture->framebuffer) glDeleteFramebuffers(1, &texture->framebuffer);
        if (texture->texture) glDeleteTextures(1, &texture->texture);
    }
    delete texture;
}

}  // namespace vh::platform

void VYR_UpdateTexture(GraphicsDevice* device, VYR_Texture* texture, const uint8_t* rgba, int pitch) {
    // Pitch 0 means packed rows; a pitch shorter than a row is refused there.
    vh::platform::UpdateTexturePixels(device, texture, rgba, pitch);
}

void VYR_GetTextureSize(const VYR_Texture* texture, int* width, int* height) {
    if (!texture) return;
    if (width) *width = texture->width;
    if (height) *height = texture->height;
}
