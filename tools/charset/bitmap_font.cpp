// Reading a bitmap font's glyphs through FreeType; see bitmap_font.h.
#include "tools/charset/bitmap_font.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Keeps a FreeType library and one face behind a handle that is opened, read by code and closed.
// Opening selects the face's first charmap and first fixed size, and every glyph lookup depends on
// both. Each lookup reuses the face's one glyph slot, copying its pixels into the caller's rows.
struct bitmap_font {
    FT_Library library;
    FT_Face face;
};

struct bitmap_font *bitmap_font_open(const char *path) {
    // Zeroed, so bitmap_font_close can tell that no face was opened.
    struct bitmap_font *font = (struct bitmap_font *)calloc(1, sizeof *font);
    if (!font || FT_Init_FreeType(&font->library)) {
        fprintf(stderr, "cannot start FreeType\n");
        free(font);
        return nullptr;
    }
    if (FT_New_Face(font->library, path, 0, &font->face) || font->face->num_charmaps < 1 ||
        font->face->num_fixed_sizes < 1 || FT_Set_Charmap(font->face, font->face->charmaps[0]) ||
        FT_Set_Pixel_Sizes(font->face, 0, (FT_UInt)font->face->available_sizes[0].height)) {
        fprintf(stderr, "%s: not a bitmap font FreeType can read\n", path);
        bitmap_font_close(font);
        return nullptr;
    }
    return font;
}

void bitmap_font_close(struct bitmap_font *font) {
    if (!font) return;
    // The face goes first, because FT_Done_FreeType also destroys the library's remaining faces.
    if (font->face) FT_Done_Face(font->face);
    FT_Done_FreeType(font->library);
    free(font);
}

int bitmap_font_glyph(struct bitmap_font *font, unsigned code, int raise, uint16_t *rows,
                      int count) {
    // Cleared before any return, so a missing glyph leaves blank rows.
    memset(rows, 0, sizeof *rows * (size_t)count);
    FT_UInt index = FT_Get_Char_Index(font->face, code);
    if (!index || FT_Load_Glyph(font->face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) return 0;
    const FT_GlyphSlot slot = font->face->glyph;
    const FT_Bitmap *bm = &slot->bitmap;
    if (bm->pixel_mode != FT_PIXEL_MODE_MONO) return 0;
    // The ascender is in 1/64 pixels: 896 >> 6 is 14, and with bitmap_top 12 and raise 1 the glyph
    // starts at row 1.
    int top = (int)(font->face->size->metrics.ascender >> 6) - slot->bitmap_top - raise;
    for (unsigned r = 0; r < bm->rows; r++) {
        int y = top + (int)r;
        if (y < 0 || y >= count) continue;
        // The cast keeps a negative pitch signed.
        const unsigned char *src = bm->buffer + (long)r * bm->pitch;
        for (unsigned x = 0; x < bm->width; x++) {
            int col = slot->bitmap_left + (int)x;
            if (col >= 0 && col < 16 && (src[x / 8] & (0x80 >> (x % 8))))
                rows[y] |= (uint16_t)(0x8000 >> col);
        }
    }
    return 1;
}
