# Checks ftt on a glyph source: encode, decode, encode again must give the same font file;
# the sheet must be written; sources with a bad row, a doubled glyph or an unknown word and a
# font file of the wrong size must be refused. Run with -DFTT= -DSOURCE= -DWORK=.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(ftt_ok)
  execute_process(COMMAND ${FTT} ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ftt ${ARGN} failed (${rc}): ${err}")
  endif()
endfunction()

function(ftt_refuses name text)
  file(WRITE ${WORK}/${name}.txt "${text}")
  execute_process(COMMAND ${FTT} encode ${WORK}/${name}.txt ${WORK}/${name}.FTT
    RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0)
    message(FATAL_ERROR "ftt accepted the malformed source ${name}")
  endif()
endfunction()

ftt_ok(encode ${SOURCE} ${WORK}/first.FTT)
file(SIZE ${WORK}/first.FTT size)
if(NOT size EQUAL 2048)
  message(FATAL_ERROR "the font file has ${size} bytes, expected 2048")
endif()
ftt_ok(decode ${WORK}/first.FTT ${WORK}/decoded.txt)
ftt_ok(encode ${WORK}/decoded.txt ${WORK}/second.FTT)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/first.FTT ${WORK}/second.FTT
  RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "decode and encode changed the font")
endif()
ftt_ok(sheet ${WORK}/first.FTT ${WORK}/sheet.png)
file(SIZE ${WORK}/sheet.png sheet_size)
if(sheet_size LESS 100)
  message(FATAL_ERROR "the sheet was not written")
endif()

set(rows "........\n........\n........\n........\n........\n........\n........\n")
ftt_refuses(short_row "glyph 41\n${rows}.......\n")
ftt_refuses(bad_pixel "glyph 41\n${rows}...x....\n")
ftt_refuses(twice "glyph 41\n${rows}........\nglyph 41\n${rows}........\n")
ftt_refuses(mark_over_glyph "glyph 03\n${rows}........\nmark 01\n")
ftt_refuses(unknown_word "glyf 41\n${rows}........\n")
ftt_refuses(out_of_range "glyph 100\n${rows}........\n")
ftt_refuses(cut_short "glyph 41\n........\n")

file(WRITE ${WORK}/short.FTT "0123456789")
execute_process(COMMAND ${FTT} decode ${WORK}/short.FTT ${WORK}/short.txt
  RESULT_VARIABLE rc ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "ftt decoded a font file of 10 bytes")
endif()
