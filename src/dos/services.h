// The BIOS, mouse driver and DOS calls that the DOS platform makes, one
// small function each. Nothing here keeps state but the start-up values
// of the program segment prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace folio::dos {

// --- BIOS video (video.cpp) ----------------------------------------------
uint8_t bios_video_mode();                // 0Fh
void bios_set_video_mode(uint8_t mode);  // 00h, then page 0 (05h)
void bios_select_page0();                 // 05h
uint16_t bios_cursor_shape();             // 03h, page 0
void bios_set_cursor_shape(uint16_t shape);
void bios_set_cursor_pos(uint8_t row, uint8_t col);
void bios_beep();                         // 0Eh with BEL
bool bios_is_vga();                       // 1Ah answers
bool bios_is_ega();                       // 12h/10h answers
uint16_t bios_crtc_port();                // the word at 0040:0063

// --- BIOS keyboard (keyboard.cpp) ------------------------------------------
bool bios_key_waiting();    // 01h
uint16_t bios_read_key();   // 00h

// --- Mouse driver (mouse.cpp) ----------------------------------------------
bool mouse_driver_present();  // vector 33h set and reset answers 0xFFFF
void mouse_driver_reset();
void mouse_driver_show();
void mouse_driver_hide();
void mouse_driver_set_position(uint16_t x, uint16_t y);
// Registers the event routine (start.S) for moves and the three presses,
// with the hardware text cursor as a full block.
void mouse_driver_set_routine();
// Resets the driver if our routine is still registered.
void mouse_driver_release();

// --- DOS (dos_services.cpp) --------------------------------------------------
uint8_t dos_major_version();
// Writes text up to its '$' with function 09h.
void dos_print_string(const char* text_with_dollar);
// Every end of the viewer after its start goes here: the mouse driver's
// routine removed, the extended memory freed and DOS's vectors given back,
// whatever is still held, then the end of the process.
[[noreturn]] void dos_exit(uint8_t code);
// Resizes the block at `segment` to `paragraphs`; false when DOS refuses.
bool dos_resize_block(uint16_t segment, uint16_t paragraphs);
// Parses a file name from segment:offset into the FCB at fcb_segment:fcb_offset,
// leading separators skipped; returns the offset behind the name.
uint16_t dos_parse_file_name(uint16_t segment, uint16_t offset, uint16_t fcb_segment, uint16_t fcb_offset);

// The parameter block of load and execute, as DOS reads it.
struct ExecBlock {
  uint16_t environment_segment;
  uint16_t tail_offset, tail_segment;
  uint16_t fcb1_offset, fcb1_segment;
  uint16_t fcb2_offset, fcb2_segment;
};
// Runs the program at `path` (NUL-terminated, in the viewer's segment).
// Returns 0 or DOS's error code.
uint16_t dos_exec(const char* path, const ExecBlock& block);

// --- Ctrl+Break and critical errors (interrupts.cpp) -------------------------
// Puts the viewer's handlers of interrupts 23h and 24h in place, keeping
// DOS's; from then on Ctrl+Break ends nothing and a critical error makes
// the viewer's own DOS call fail. Called first of all.
void install_dos_handlers();
// Gives DOS's vectors back; dos_exit does.
void restore_dos_handlers();
// Around a program: it gets the Ctrl+Break handler that the viewer found,
// with no break left over from the viewer; the viewer's comes back after.
// The critical-error handler stays: it passes a program's errors on.
void break_to_program();
void break_to_viewer();

// --- Program segment prefix and environment (psp.cpp) -------------------------
uint16_t psp_segment();
uint16_t psp_memory_top();          // offset 2
uint16_t psp_environment_segment(); // offset 2Ch
// A copy of the environment block (NUL-terminated strings, then an empty
// one), made once; a block larger than the copy is cut after its last
// whole string.
std::span<const uint8_t> environment_copy();

// --- Files (files.cpp) ----------------------------------------------------------
// Opens a file for reading (3Dh); `path` is NUL-terminated, in our segment.
bool dos_open_read(const char* path, uint16_t& handle);
// Reads up to n bytes (3Fh); false on an error or a short read.
bool dos_read_all(uint16_t handle, void* to, uint16_t n);
bool dos_seek(uint16_t handle, uint32_t position);  // 42h, from the start
void dos_close(uint16_t handle);                     // 3Eh
// The program's own path, which DOS 3 and later put behind the environment
// block's strings; false when there is none or it is longer than `room`.
bool own_program_path(char* out, size_t room);

// --- Extended memory through the XMS driver (xms.cpp) ----------------------------
// Whether a driver answers (int 2Fh, 4300h); its entry point is then kept.
bool xms_present();
uint16_t xms_largest_free_kb();                      // 08h
bool xms_allocate(uint16_t kb, uint16_t& handle);    // 09h
void xms_free(uint16_t handle);                      // 0Ah
// Frees the block that xms_allocate gave and nothing freed yet.
void xms_release();
// 0Bh between an extended memory block and our segment; n even.
bool xms_read(uint16_t handle, uint32_t offset, void* to, uint32_t n);
bool xms_write(uint16_t handle, uint32_t offset, const void* from, uint32_t n);

}  // namespace folio::dos
