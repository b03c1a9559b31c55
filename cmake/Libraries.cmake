# The libraries of the platform, one per subsystem, each linked only to the
# libraries below it.  tools/layers/layers.txt says which folders and files
# each holds and why; tools/layers/check_layers.py (a ctest check) fails when
# an include runs upwards or when these lists and the table differ.
#
#   zovport        the portability layer (src/port)
#   zovui          its user-interface part (src/port/ui); its Qt back end is the
#                  library zovuiqt, which a program loads when it chooses Qt
#   zovfoundation  subsystems 1 and 2: foundation services and the application object
#   zovstorage     subsystem 4: byte files, storage and serialisation
#   zovmetadata    subsystem 5: the metadata store and the settings store
#   zovnetwork     subsystem 6: the HTTP client
#   zovutil        subsystem 7: the GUI helpers (src/zovutil/CMakeLists.txt)
#   zovscript      subsystem 8: the script engine
#   zovvectors     subsystem 9: numerics above the vector core (solver, trends)
#   zovcoords      subsystem 10: coordinate systems, with polygons and polygon sets
#   zovusermeta    subsystem 13: user metadata beside data files
#   zovimages      subsystem 11 beyond the pager: statistics, colour transforms
#   zovmaps        subsystem 12: maps, views and drawing
#   setupcore      subsystem 3: the setup program (setup/CMakeLists.txt)
#
# A library above the foundation registers its services with the layers
# below when the program starts, from a static registrar; the link option
# --undefined=<anchor> keeps that registrar in every program that links the
# library.

find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(Qt6 REQUIRED COMPONENTS Widgets)

# zov_library(<target> LAYER <layer of layers.txt> [MODULE] <sources>...):
# a static library, or with MODULE a shared library that programs load at
# run time.
#
# With clang (the test tree of scripts/test.sh) each library reads the
# standard headers that nearly every source includes precompiled: parsing
# them is most of a source's compile time (a 300-line source reads about
# 100,000 lines of them).  g++ builds compile without, so they still catch
# a source that forgets an include.
# Boost's any and shared_ptr come with the foundation's and the byte files'
# public headers, which most sources include: read precompiled, they cost a
# source nothing.
set(ZOV_LIBRARY_PRECOMPILED <algorithm> <atomic> <cmath> <cstdarg> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <functional> <map> <memory> <mutex> <string> <string_view> <system_error> <unordered_map>
    <utility> <vector> <boost/any.hpp> <boost/shared_ptr.hpp>)
function(zov_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "MODULE" "LAYER" "")
  if(arg_MODULE)
    add_library(${target} MODULE ${arg_UNPARSED_ARGUMENTS})
  else()
    add_library(${target} STATIC ${arg_UNPARSED_ARGUMENTS})
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${target} PRIVATE ${ZOV_LIBRARY_PRECOMPILED})
  endif()
endfunction()

# zov_keep_registrars(<target> <anchor>...): programs that link the library
# keep the registrars of the anchors' source files.
function(zov_keep_registrars target)
  foreach(anchor ${ARGN})
    target_link_options(${target} INTERFACE "LINKER:--undefined=${anchor}")
  endforeach()
endfunction()

zov_library(zovport LAYER port
  ${CMAKE_SOURCE_DIR}/src/port/cfb/cfb_commit.cpp
  ${CMAKE_SOURCE_DIR}/src/port/cfb/cfb_load.cpp
  ${CMAKE_SOURCE_DIR}/src/port/cfb/cfb_lockbytes.cpp
  ${CMAKE_SOURCE_DIR}/src/port/cfb/cfb_storage.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_bfile.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_clock.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_codepage.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_console.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_crashdump.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_crypto.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_deltree.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_dynlib.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_dnsdomain.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_env.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_error.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_fatal.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_fault.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_fdio.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_file.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_fileops.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_fileview.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_fptrap.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_gmem.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_heap.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_ole.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_osversion.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_pe.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_probe.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_process.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_rawfile.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_regfile.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_reglog.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_registry.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_resource.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_shell.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_socket.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_stdio.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_sync.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_sysfacts.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_thread.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_user.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_utf16.cpp
  ${CMAKE_SOURCE_DIR}/src/port/port_vm.cpp
)
target_include_directories(zovport PUBLIC
  ${CMAKE_SOURCE_DIR}/src/include
  ${CMAKE_SOURCE_DIR}/src/class
  ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(zovport PUBLIC Threads::Threads Boost::boost ZLIB::ZLIB OpenSSL::Crypto)

zov_library(zovui LAYER ui
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_backend.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_bitmap.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_console.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_datactl.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_dialog.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_headless.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_msgbox.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_pagesetup.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_qtmodule.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_queue.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_script.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_text.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_window.cpp
)
target_link_libraries(zovui PUBLIC zovport)

# The Qt back end: a library of its own, which the user-interface layer
# loads from the program's folder only when the program chooses Qt
# (src/port/ui/ui_qtmodule.h).  It uses the window model of the program that
# loads it, whose symbols the program exports (ENABLE_EXPORTS): it links no
# library of the platform, only the toolkit, and shows nothing but its entry
# point.
zov_library(zovuiqt LAYER ui MODULE
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_qt.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_qtview.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_qtdata.cpp
  ${CMAKE_SOURCE_DIR}/src/port/ui/ui_qtscreens.cpp
)
target_include_directories(zovuiqt PRIVATE $<TARGET_PROPERTY:zovport,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(zovuiqt PRIVATE Qt6::Widgets)
set_target_properties(zovuiqt PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# Its debug information is split off as a program's is (cmake/SplitDebug.cmake,
# read after this file, in this same folder).
cmake_language(DEFER CALL zov_split_debug zovuiqt)
set(ZOV_QT_MODULE_FILE ${CMAKE_SHARED_MODULE_PREFIX}zovuiqt${CMAKE_SHARED_MODULE_SUFFIX})
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/port/ui/ui_qtmodule.cpp PROPERTIES
  COMPILE_DEFINITIONS "ZOV_QT_MODULE_FILE=\"${ZOV_QT_MODULE_FILE}\"")
# zov_beside_qt_backend(<program>): the Qt back end's library is copied into
# the folder of <program> (a program of the calling CMakeLists.txt), brought
# up to date whenever <program> is built.
function(zov_beside_qt_backend program)
  file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  string(MAKE_C_IDENTIFIER "zovuiqt_in_${folder}" copier)
  if(NOT TARGET ${copier})
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/${ZOV_QT_MODULE_FILE})
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zovuiqt> ${copy}
      DEPENDS zovuiqt VERBATIM)
    add_custom_target(${copier} DEPENDS ${copy})
  endif()
  add_dependencies(${program} ${copier})
endfunction()

zov_library(zovfoundation LAYER foundation
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_binding.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_create.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_errstack.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_handles.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_layers.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_progress.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_services.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_trust.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/approtocol.cpp
  ${CMAKE_SOURCE_DIR}/src/class/cl/cl.cpp
  ${CMAKE_SOURCE_DIR}/src/class/dict/dict.cpp
  ${CMAKE_SOURCE_DIR}/src/class/enum/enum.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_buffer.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_compare.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_convert.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_convert_text.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_date.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_encode.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_filename.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_findfile.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_format.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_format_value.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_nice.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_number.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_numscale.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_pathform.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_platformdir.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_scan.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_sort.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_staticfile.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_string.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_token.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_trim.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_types.cpp
  ${CMAKE_SOURCE_DIR}/src/class/hash/hash.cpp
  ${CMAKE_SOURCE_DIR}/src/class/hpool/hpool.cpp
  ${CMAKE_SOURCE_DIR}/src/class/hpool/threadap.cpp
  ${CMAKE_SOURCE_DIR}/src/class/lobj/lobj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/lsrv/lsrv.cpp
  ${CMAKE_SOURCE_DIR}/src/class/lst/lst.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ma/ma.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mm/mm.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mm/mm_bind.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mm/mm_dump.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mm/mm_lock.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mm/mm_machine.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mp/mp_alloc.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mp/mp_live.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mp/mp_pool.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mp/mp_report.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mp/mp_span.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mps/mps.cpp
  ${CMAKE_SOURCE_DIR}/src/class/prog/prog.cpp
  ${CMAKE_SOURCE_DIR}/src/class/prog/progserver.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ref/ref.cpp
  ${CMAKE_SOURCE_DIR}/src/class/reg/reg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sel/sel.cpp
  ${CMAKE_SOURCE_DIR}/src/class/singletons/singletons.cpp
  ${CMAKE_SOURCE_DIR}/src/class/spin/spin.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sync/sync.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/abortreport.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/attach.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/debuglog.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/fatal.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/istack.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/machine.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/smploop.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/snapshot.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_binders.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_clock.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_env.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_fault.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_file.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_filedelete.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_modules.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_registry.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_shell.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_system.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_tempfile.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_watchers.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/sys_workdir.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/taskmodules.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/thread.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/tls.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sys/trace.cpp
  ${CMAKE_SOURCE_DIR}/src/class/trac/trac.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_copy.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_fast.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_fill.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_dummy.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_range.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_2d.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_sort.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vvv.cpp
  ${CMAKE_SOURCE_DIR}/src/class/xiua/xiu8.cpp
  ${CMAKE_SOURCE_DIR}/src/class/xiua/xiua.cpp
  ${CMAKE_SOURCE_DIR}/src/class/xiua/xiua_convert.cpp
  ${CMAKE_SOURCE_DIR}/src/class/xreg/xreg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/zovbase/zovbase.cpp
  ${CMAKE_SOURCE_DIR}/src/zov3d/zov3d.cpp
)
target_link_libraries(zovfoundation PUBLIC zovport)
# The program exports its Unicode helpers under fixed names: a program that
# links the foundation keeps them even when none of its own code calls them.
zov_keep_registrars(zovfoundation
  xiu8_CharCnt xiu8_CharNext xiu8_FixStr xiu8_ValidateStr xiu8_strchrEx xiu8_strpbrk
  xiu8_strspn xiu8_strtok xiu8_strtok_r
  xiua_CurrentStatus xiua_Init xiua_InitThread xiua_Term xiua_TermThread
  xiua_UTF16toUTF8 xiua_UTF32toUTF8 xiua_UTF8toUTF16 xiua_UTF8toUTF16Ex
  xiua_UTF8toUTF32 xiua_UTF8toUTF32Ex
  xiux_UCharsToNstr xiux_getCurrentThread xiux_strToNUChars xiux_strToUChars
  xmtx_init xmtx_lock xmtx_term xmtx_unlock)

zov_library(zovstorage LAYER storage
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_gerfiles.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_messages.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_storage.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_store.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/basebf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/bf_compfile.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/bf_mem_open.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/bf_open.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/bf_util.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/bfobj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/buffbf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/compbf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/iobbf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/membf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/memleafbf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/mpbf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/streambf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bf/tranbf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/bfb/bfb.cpp
  ${CMAKE_SOURCE_DIR}/src/class/cache/cache.cpp
  ${CMAKE_SOURCE_DIR}/src/class/col/col.cpp
  ${CMAKE_SOURCE_DIR}/src/class/col/col_xml.cpp
  ${CMAKE_SOURCE_DIR}/src/class/crypt/crypt.cpp
  ${CMAKE_SOURCE_DIR}/src/class/crypt/docrypt.cpp
  ${CMAKE_SOURCE_DIR}/src/class/fdr/fdrfuncs.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/comp/zipgs.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/compgs.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gs/gs_staticunpack.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ini/ini.cpp
  ${CMAKE_SOURCE_DIR}/src/class/iob/iob.cpp
  ${CMAKE_SOURCE_DIR}/src/class/iob/iobfdr.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ltb/ltb.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ra/ra.cpp
  ${CMAKE_SOURCE_DIR}/src/class/reg/reg_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sbf/olelocksbf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sbf/olesbf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sbf/olestrmsbf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sbf/sbf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sr/sr.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_record.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_bf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/wa/wa.cpp
  ${CMAKE_SOURCE_DIR}/src/class/xdr/gs_xdr.cpp
  ${CMAKE_SOURCE_DIR}/src/class/xdr/gsxdr.cpp
  ${CMAKE_SOURCE_DIR}/src/class/xdr/xdr_arra.cpp
  ${CMAKE_SOURCE_DIR}/src/class/xdr/xdr_bf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/xml/xml.cpp
  ${CMAKE_SOURCE_DIR}/src/class/xreg/xreg_serial.cpp
)
target_link_libraries(zovstorage PUBLIC zovfoundation)
# The compression layer decodes whole zlib bodies, whose sizes are known,
# with libdeflate; zlib still writes them and decodes the incremental reads.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZOV_LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(zovstorage PRIVATE PkgConfig::ZOV_LIBDEFLATE)
zov_keep_registrars(zovstorage ZovLinkStorageLibrary ZovLinkStaticUnpacker)
# Programs that carry no packed message file (tests, build tools) read the
# data folder's copy.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/class/ap/ap_gerfiles.cpp PROPERTIES
  COMPILE_DEFINITIONS "ZOV_BUILTIN_MESSAGE_FILE=\"${CMAKE_SOURCE_DIR}/data/quarlex.ger\"")

zov_library(zovmetadata LAYER metadata
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_settings.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_settings_schema.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_attrib.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_cache.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_convert.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_copy.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_data.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_delete.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_file.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_names.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_node.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_object.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_predef.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_records.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_schema.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_text.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_umn.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_value.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/schema.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/zov_schema.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/sanitymeta.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/smeta.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/utmeta.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta_xml.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/maker.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/meta.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/gpobj.cpp
)
target_link_libraries(zovmetadata PUBLIC zovstorage)
zov_keep_registrars(zovmetadata ZovLinkMetadataLibrary ZovLinkMakerRecord)

zov_library(zovnetwork LAYER network
  ${CMAKE_SOURCE_DIR}/src/class/http/authhttp.cpp
  ${CMAKE_SOURCE_DIR}/src/class/http/http.cpp
  ${CMAKE_SOURCE_DIR}/src/class/http/lowhttp.cpp
  ${CMAKE_SOURCE_DIR}/src/class/http/proxyhttp.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ap/ap_id.cpp
  ${CMAKE_SOURCE_DIR}/src/class/id/id.cpp
  ${CMAKE_SOURCE_DIR}/src/class/id/id_complete.cpp
  ${CMAKE_SOURCE_DIR}/src/class/id/id_object.cpp
  ${CMAKE_SOURCE_DIR}/src/class/id/id_schema.cpp
  ${CMAKE_SOURCE_DIR}/src/class/id/id_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/task/task.cpp
  ${CMAKE_SOURCE_DIR}/src/class/task/task_group.cpp
  ${CMAKE_SOURCE_DIR}/src/class/task/task_message.cpp
  ${CMAKE_SOURCE_DIR}/src/class/task/task_modules.cpp
  ${CMAKE_SOURCE_DIR}/src/class/task_dap/task_dap.cpp
  ${CMAKE_SOURCE_DIR}/src/class/tis/tis_compress.cpp
  ${CMAKE_SOURCE_DIR}/src/class/tis/tis_record.cpp
  ${CMAKE_SOURCE_DIR}/src/class/tis/tis_stream.cpp
  ${CMAKE_SOURCE_DIR}/src/class/tis/tis_submit.cpp
  ${CMAKE_SOURCE_DIR}/src/class/dap/dap_schema.cpp
  ${CMAKE_SOURCE_DIR}/src/class/dsel/dsel.cpp
  ${CMAKE_SOURCE_DIR}/src/class/docu/docu.cpp
)
# The identity's obfuscation table comes from its data file, as hexadecimal
# text the source decodes at compile time.
file(STRINGS ${CMAKE_SOURCE_DIR}/data/id_scramble.hex zov_scramble_lines REGEX "^[0-9A-F]+$")
string(JOIN "" zov_scramble_hex ${zov_scramble_lines})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/id_scramble.hex)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/class/id/id_serial.cpp PROPERTIES
  COMPILE_DEFINITIONS "ZOV_ID_SCRAMBLE_HEX=\"${zov_scramble_hex}\"")
zov_keep_registrars(zovnetwork ZovLinkIdentityLibrary ZovLinkTaskLibrary)
# libproxy reads and evaluates the system's proxy configuration.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPROXY REQUIRED IMPORTED_TARGET libproxy-1.0)
target_link_libraries(zovnetwork PUBLIC zovmetadata PRIVATE PkgConfig::LIBPROXY)

# The whole class library without windows, for tests, benchmarks and tools.
add_library(zovcore INTERFACE)
target_link_libraries(zovcore INTERFACE zovnetwork)
# The GUI helper library.
zov_library(zovutil LAYER gui
  ${CMAKE_SOURCE_DIR}/src/zovutil/attach.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/auth.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/callbacks.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/downloadhttp.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/error.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/fileforms.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/fileprompt.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/helpgui.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/icons.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/objecttypes.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/progdialog.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/progthread.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/textprogressctrl.cpp
  ${CMAKE_SOURCE_DIR}/src/zovutil/zovutil.cpp
  ${CMAKE_SOURCE_DIR}/src/class/sel/selmon.cpp
)
target_include_directories(zovutil PUBLIC ${CMAKE_SOURCE_DIR}/src/zovutil)
target_link_libraries(zovutil PUBLIC zovnetwork zovui)

# The script engine, above the GUI helpers.
zov_library(zovscript LAYER script
  ${CMAKE_SOURCE_DIR}/src/class/ext/ext.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gx/gx_dump.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gx/gx_exec.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gx/gx_load.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gx/gx_stack.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gx/gxnet.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gx/gxx.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gxf/gxf.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gxf/gxf_lut.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gxp/gxp.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gxp/gxp_bind.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gxp/gxp_run.cpp
)
target_link_libraries(zovscript PUBLIC zovutil)
zov_keep_registrars(zovscript ZovLinkScriptLibrary)
# The GX-to-.NET wrapper entries, generated from their table.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZOV_GXNET_WRAP ${CMAKE_BINARY_DIR}/generated/src/gxnet_wrap.cpp ${CMAKE_BINARY_DIR}/generated/src/gxnet_wrap.h)
add_custom_command(OUTPUT ${ZOV_GXNET_WRAP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/src
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/gxnetwrap/gxnet_wrap.py
          ${CMAKE_SOURCE_DIR}/src/class/gx/gxnet_wrap.methods
          ${CMAKE_BINARY_DIR}/generated/src/gxnet_wrap.h ${CMAKE_BINARY_DIR}/generated/src/gxnet_wrap.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gxnetwrap/gxnet_wrap.py ${CMAKE_SOURCE_DIR}/src/class/gx/gxnet_wrap.methods
  COMMENT "Generating the GX-to-.NET wrapper entries" VERBATIM)
target_sources(zovscript PRIVATE ${ZOV_GXNET_WRAP})
target_include_directories(zovscript PUBLIC ${CMAKE_BINARY_DIR}/generated/src)

# Subsystem 9's numerics (the typed vector core is in the foundation): the
# dense solver, complex and sign helpers, trend surfaces.
zov_library(zovvectors LAYER vectors
  ${CMAKE_SOURCE_DIR}/src/class/gu/gu.cpp
  ${CMAKE_SOURCE_DIR}/src/class/math/math.cpp
  ${CMAKE_SOURCE_DIR}/src/class/matrix/2dmatrix_m4.cpp
  ${CMAKE_SOURCE_DIR}/src/class/matrix/3dmatrix_m4.cpp
  ${CMAKE_SOURCE_DIR}/src/class/matrix/matrix.cpp
  ${CMAKE_SOURCE_DIR}/src/class/matrix/utmatrix.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pg/pg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pg/pg_lines.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pg/pg_stream.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pg/ppg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pg/rangepg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pg/workpg_m4.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pg/zpg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/pjimg_blend.cpp
  ${CMAKE_SOURCE_DIR}/src/class/tr/tr.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_akima.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_cubic.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_kernel.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_interpgap.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_order.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_predict.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_spline.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_rmdummy.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_resample.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_class.cpp
  ${CMAKE_SOURCE_DIR}/src/class/vv/vv_decimate.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mt/mt.cpp
  ${CMAKE_SOURCE_DIR}/src/class/expr/expr_date.cpp
  ${CMAKE_SOURCE_DIR}/src/class/expr/expr_tables.cpp
  ${CMAKE_SOURCE_DIR}/src/class/expr/expr_text.cpp
  ${CMAKE_SOURCE_DIR}/src/class/expr/expr_trig.cpp
  ${CMAKE_SOURCE_DIR}/src/class/expr/expr_vector.cpp
)
target_link_libraries(zovvectors PUBLIC zovfoundation zovstorage)

# Subsystem 13's XML binding run time over libxml2, with the classes
# generated from the schemas' class tables (cmake/SchemaBindings.cmake).
zov_library(zovschemas LAYER schemas
  ${CMAKE_SOURCE_DIR}/src/schemas/xbind_doc.cpp
  ${CMAKE_SOURCE_DIR}/src/schemas/xbind_node.cpp
  ${CMAKE_SOURCE_DIR}/src/schemas/xbind_report.cpp
  ${CMAKE_SOURCE_DIR}/src/schemas/xbind_values.cpp
)
find_package(LibXml2 REQUIRED)
target_include_directories(zovschemas PUBLIC ${CMAKE_BINARY_DIR}/generated/src)
target_link_libraries(zovschemas PUBLIC zovfoundation LibXml2::LibXml2)
include(${CMAKE_CURRENT_LIST_DIR}/SchemaBindings.cmake)

# Subsystem 10: coordinate systems, and the polygons and polygon sets of
# subsystem 9, which carry a coordinate system each.
zov_library(zovcoords LAYER coords
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ply/ply.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ply/ply_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pply/pply.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pply/pply_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_digits.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_geocentric.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_orient.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_orientrect.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_compare.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_objtype.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_method.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_units.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_kernels.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/tmipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/tmiipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/smipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/smiipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/conic_units.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/lcipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/lciipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/acipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/aciipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ecipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/eciipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/naipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/naiipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/emipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/emiipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/stipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/psipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/psiipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/osipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/osiipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/os2ipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/os2iipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/laipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/laiipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/omipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/omiipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/nzipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/nziipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/rbipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/rbiipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_names.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/gxfipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pj/pj_geoid.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pj/pj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ll2ll/ll2ll.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pj/clippj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/rectpj/rectpj_grid.cpp
  ${CMAKE_SOURCE_DIR}/src/class/rectpj/rectpj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/distunit.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/rdpcsipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/rdpcsipj_datum.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/esri.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/esri_write.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/rdprjipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/rdwrpipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/wmsipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_class.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_class_xml.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pj/pj_class.cpp
  ${CMAKE_SOURCE_DIR}/src/class/warp/warp.cpp
  ${CMAKE_SOURCE_DIR}/src/class/warp/warp_con.cpp
  ${CMAKE_SOURCE_DIR}/src/class/warp/warp_convert.cpp
  ${CMAKE_SOURCE_DIR}/src/class/warp/warp_fit.cpp
  ${CMAKE_SOURCE_DIR}/src/class/warp/warp_multipoint.cpp
  ${CMAKE_SOURCE_DIR}/src/class/warp/warp_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/warp/xmlwarp.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/xmlipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/xmlipj_export.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/isoipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/fgdcipj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/tin/tin.cpp
  ${CMAKE_SOURCE_DIR}/src/class/tin/tin_calc.cpp
  ${CMAKE_SOURCE_DIR}/src/class/tin/tin_flip.cpp
  ${CMAKE_SOURCE_DIR}/src/class/tin/tin_predicates.cpp
  ${CMAKE_SOURCE_DIR}/src/class/tin/tin_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/tin/tin_interp.cpp
  ${CMAKE_SOURCE_DIR}/src/class/tin/tin_topo.cpp
)
target_link_libraries(zovcoords PUBLIC zovvectors zovschemas zovstorage)
include(${CMAKE_CURRENT_LIST_DIR}/IpjEnums.cmake)
# Subsystem 13's user metadata: the companions of data files in ISO 19139
# and FGDC form with the own-schema block, above the coordinate systems
# whose XML forms it writes.
zov_library(zovusermeta LAYER usermeta
  ${CMAKE_SOURCE_DIR}/src/class/usermeta/metafdbc.cpp
  ${CMAKE_SOURCE_DIR}/src/class/usermeta/metaiso.cpp
  ${CMAKE_SOURCE_DIR}/src/class/usermeta/metazov.cpp
  ${CMAKE_SOURCE_DIR}/src/class/usermeta/usermeta.cpp
  ${CMAKE_SOURCE_DIR}/src/class/usermeta/usermeta_file.cpp
  ${CMAKE_SOURCE_DIR}/src/class/usermeta/usermeta_lineage.cpp
)
target_link_libraries(zovusermeta PUBLIC zovcoords)
# The drawing library: the drawing layer on cairo and pango (src/port/draw),
# the drawing utility and the database schema of subsystem 12, above the
# coordinate systems (re-projection), the metadata store (database render
# information) and the script engine (whose runner releases database
# selections); the images and maps libraries draw through it.
zov_library(zovdraw LAYER draw
  ${CMAKE_SOURCE_DIR}/src/class/db/db_schema.cpp
  ${CMAKE_SOURCE_DIR}/src/class/db/db_select.cpp
  ${CMAKE_SOURCE_DIR}/src/class/drawutil/drawutil.cpp
  ${CMAKE_SOURCE_DIR}/src/class/drawutil/drawutil_render.cpp
  ${CMAKE_SOURCE_DIR}/src/class/drawutil/drawutil_snapshot.cpp
  ${CMAKE_SOURCE_DIR}/src/class/drawutil/drawutil_xpd.cpp
  ${CMAKE_SOURCE_DIR}/src/class/drawutil/drawutil_grid.cpp
  ${CMAKE_SOURCE_DIR}/src/port/draw/draw_bitmap.cpp
  ${CMAKE_SOURCE_DIR}/src/port/draw/draw_codec.cpp
  ${CMAKE_SOURCE_DIR}/src/port/draw/draw_graphics.cpp
  ${CMAKE_SOURCE_DIR}/src/port/draw/draw_status.cpp
  ${CMAKE_SOURCE_DIR}/src/port/draw/draw_text.cpp
  ${CMAKE_SOURCE_DIR}/src/port/draw/draw_xpd.cpp
)
pkg_check_modules(ZOV_DRAW_LIBS REQUIRED IMPORTED_TARGET cairo pangocairo libpng libjpeg)
target_link_libraries(zovdraw PUBLIC zovcoords zovmetadata zovscript PRIVATE PkgConfig::ZOV_DRAW_LIBS)
# The script runner destroys database selections through the hook that the
# database module registers.
zov_keep_registrars(zovdraw ZovLinkDrawLibrary)
target_include_directories(zovdraw PUBLIC ${CMAKE_SOURCE_DIR}/src/port/draw)

# Subsystem 11 beyond the pager: statistics and colour transforms.
zov_library(zovimages LAYER images
  ${CMAKE_SOURCE_DIR}/src/class/dat/dat.cpp
  ${CMAKE_SOURCE_DIR}/src/class/dat/xgddat.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/baseimg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/baseimg_data.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/baseimg_gi.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/baseimg_parm.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/baseimg_points.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/baseimg_stat.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/baseimg_table.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/baseimg_xfer.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/ditrimg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/geoid_reader.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/img.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/img_meta.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/img_out.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/img_query.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/img_schema.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/img_usermeta.cpp
  ${CMAKE_SOURCE_DIR}/src/class/img/statimg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/imu/imu.cpp
  ${CMAKE_SOURCE_DIR}/src/class/st/st.cpp
  ${CMAKE_SOURCE_DIR}/src/class/st/st_data.cpp
  ${CMAKE_SOURCE_DIR}/src/class/st/st_info.cpp
  ${CMAKE_SOURCE_DIR}/src/class/st/st_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/itr/itr.cpp
  ${CMAKE_SOURCE_DIR}/src/class/itr/itr_color.cpp
  ${CMAKE_SOURCE_DIR}/src/class/itr/itr_files.cpp
  ${CMAKE_SOURCE_DIR}/src/class/itr/itr_image.cpp
  ${CMAKE_SOURCE_DIR}/src/class/itr/itr_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/itr/itr_zone.cpp
  ${CMAKE_SOURCE_DIR}/src/class/itr/obj_itr.cpp
  ${CMAKE_SOURCE_DIR}/src/class/agg/agg_line.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pg/statpg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pgg/pgg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pjimg/pjimg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pjimg/pjimg_compute.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pjimg/pjimg_read.cpp
  ${CMAKE_SOURCE_DIR}/src/class/cpg/cpg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/hgd/hgd.cpp
  ${CMAKE_SOURCE_DIR}/src/class/band/band.cpp
  ${CMAKE_SOURCE_DIR}/src/class/band/band_data.cpp
  ${CMAKE_SOURCE_DIR}/src/class/band/band_name.cpp
  ${CMAKE_SOURCE_DIR}/src/class/band/band_render.cpp
  ${CMAKE_SOURCE_DIR}/src/class/band/band_trig.cpp
  ${CMAKE_SOURCE_DIR}/src/class/lay/lay.cpp
  ${CMAKE_SOURCE_DIR}/src/class/lay/lay_render.cpp
  ${CMAKE_SOURCE_DIR}/src/class/agg/agg.cpp
  ${CMAKE_SOURCE_DIR}/src/class/agg/agg_render.cpp
)
target_link_libraries(zovimages PUBLIC zovscript zovcoords zovusermeta zovdraw)
zov_keep_registrars(zovimages ZovLinkImagesLibrary ZovLinkImageCompanions ZovLinkGeoidReader)
# The grid drivers over GDAL (GRD, the platform's GeoTIFF profile, and the
# fallback of every other raster), above subsystem 11: the core does not
# link GDAL.  They register with the static module registry when the
# program attaches.
zov_library(zovgriddrivers LAYER griddrivers
  ${CMAKE_SOURCE_DIR}/src/drivers/gdal/gdalxgd.cpp
  ${CMAKE_SOURCE_DIR}/src/drivers/gdal/gdalxgd_cache.cpp
  ${CMAKE_SOURCE_DIR}/src/drivers/gdal/gdalxgd_parms.cpp
  ${CMAKE_SOURCE_DIR}/src/drivers/gdal/gdalxgd_tiles.cpp
)
pkg_check_modules(ZOV_GDAL REQUIRED IMPORTED_TARGET gdal)
target_link_libraries(zovgriddrivers PUBLIC zovimages PRIVATE PkgConfig::ZOV_GDAL PkgConfig::ZOV_LIBDEFLATE)
zov_keep_registrars(zovgriddrivers ZovLinkGridDrivers)
# Subsystem 12: maps, views and drawing, above the script engine, the
# coordinate systems and the user metadata (a new map's companion).
zov_library(zovmaps LAYER maps
  ${CMAKE_SOURCE_DIR}/src/class/mobj/mobj.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mobj/mobj_desc.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pic/obj_pic.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pic/pic.cpp
  ${CMAKE_SOURCE_DIR}/src/class/lpt/lpt.cpp
  ${CMAKE_SOURCE_DIR}/src/class/lpt/lpt_file.cpp
  ${CMAKE_SOURCE_DIR}/src/class/lpt/lpt_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pat/pat.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pat/pat_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gfn/gfn.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gfn/gfn_name.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gfn/gfn_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/printer/obj_printer.cpp
  ${CMAKE_SOURCE_DIR}/src/class/printer/printer.cpp
  ${CMAKE_SOURCE_DIR}/src/class/printer/printer_cups.cpp
  ${CMAKE_SOURCE_DIR}/src/class/3dn/3dn.cpp
  ${CMAKE_SOURCE_DIR}/src/class/map/map_file.cpp
  ${CMAKE_SOURCE_DIR}/src/class/map/map_names.cpp
  ${CMAKE_SOURCE_DIR}/src/class/map/map_snapshots.cpp
  ${CMAKE_SOURCE_DIR}/src/class/map/map_stream.cpp
  ${CMAKE_SOURCE_DIR}/src/class/map/map_views.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mview/mview_old.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mview/mview_old_attrib.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mview/mview_old_serial.cpp
  ${CMAKE_SOURCE_DIR}/src/class/map/map_extent.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mview/attmview.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mview/grpmview.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mview/planemview.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mview/prjmview.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mview/window.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mview/objmview.cpp
  ${CMAKE_SOURCE_DIR}/src/class/gridholder/gridholder.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mview/mview3d.cpp
  ${CMAKE_SOURCE_DIR}/src/class/mview/mview_old_cache.cpp
  ${CMAKE_SOURCE_DIR}/src/class/agu/agu.cpp
  ${CMAKE_SOURCE_DIR}/src/class/snpsht/snpsht.cpp
  ${CMAKE_SOURCE_DIR}/src/class/arcobjects/arcdatalinkd.cpp
  ${CMAKE_SOURCE_DIR}/src/class/arcobjects/arclyr.cpp
  ${CMAKE_SOURCE_DIR}/src/class/arcobjects/arclyr_paint.cpp
  ${CMAKE_SOURCE_DIR}/src/class/arcobjects/arcspatialref.cpp
  ${CMAKE_SOURCE_DIR}/src/class/arcobjects/trackcancel.cpp
  ${CMAKE_SOURCE_DIR}/src/class/datalinkd/datalinkd.cpp
  ${CMAKE_SOURCE_DIR}/src/class/datalinkd/datalinkd_xml.cpp
  ${CMAKE_SOURCE_DIR}/src/class/snpsht/snpsht_render.cpp
  ${CMAKE_SOURCE_DIR}/src/class/snpsht/snpsht_layer.cpp
)
# The printer set-up asks CUPS for its destinations.
find_package(Cups REQUIRED)
# View planes name grids and snapshots open their picture as an image and
# draw it through the drawing layer.
target_link_libraries(zovmaps PUBLIC zovscript zovcoords zovusermeta zovimages zovdraw PRIVATE Cups::Cups)
zov_keep_registrars(zovmaps ZovLinkMapsLibrary ZovLinkPrinterSetup ZovLinkMapDocument ZovLinkArcDataLink)
# The metadata browser (src/c_meta) with the image and activation functions
# of the object types it shows: they open scripts, polygon sets and
# coordinate systems, so the library sits above those.
zov_library(zovbrowser LAYER browser
  ${CMAKE_SOURCE_DIR}/src/c_meta/c_meta_exec.cpp
  ${CMAKE_SOURCE_DIR}/src/c_meta/cellctl.cpp
  ${CMAKE_SOURCE_DIR}/src/c_meta/c_meta_schema.cpp
  ${CMAKE_SOURCE_DIR}/src/c_meta/c_meta_tool.cpp
  ${CMAKE_SOURCE_DIR}/src/c_meta/objtypes.cpp
  ${CMAKE_SOURCE_DIR}/src/c_meta/propctl.cpp
  ${CMAKE_SOURCE_DIR}/src/c_meta/propgrid.cpp
  ${CMAKE_SOURCE_DIR}/src/c_meta/propview.cpp
  ${CMAKE_SOURCE_DIR}/src/class/meta/obj_meta.cpp
  ${CMAKE_SOURCE_DIR}/src/class/id/obj_id.cpp
  ${CMAKE_SOURCE_DIR}/src/class/docu/obj_docu.cpp
  ${CMAKE_SOURCE_DIR}/src/class/pply/obj_ply.cpp
  ${CMAKE_SOURCE_DIR}/src/class/ipj/obj_ipj.cpp
)
target_include_directories(zovbrowser PUBLIC ${CMAKE_SOURCE_DIR}/src/c_meta)
target_link_libraries(zovbrowser PUBLIC zovutil zovscript zovcoords)
zov_keep_registrars(zovbrowser ZovLinkBrowserLibrary)
# The setup program: its code is the library setupcore, which the tests link;
# the program itself is main.cpp on top of it, and carries the whole platform.
zov_library(setupcore LAYER setup
  ${CMAKE_SOURCE_DIR}/setup/binary_resources.cpp
  ${CMAKE_SOURCE_DIR}/setup/bitmap.cpp
  ${CMAKE_SOURCE_DIR}/setup/components.cpp
  ${CMAKE_SOURCE_DIR}/setup/configsource.cpp
  ${CMAKE_SOURCE_DIR}/setup/configuration.cpp
  ${CMAKE_SOURCE_DIR}/setup/deltree.cpp
  ${CMAKE_SOURCE_DIR}/setup/downloaddialog.cpp
  ${CMAKE_SOURCE_DIR}/setup/downloads.cpp
  ${CMAKE_SOURCE_DIR}/setup/installedchecks.cpp
  ${CMAKE_SOURCE_DIR}/setup/lcid.cpp
  ${CMAKE_SOURCE_DIR}/setup/optionsdlg.cpp
  ${CMAKE_SOURCE_DIR}/setup/package_run.cpp
  ${CMAKE_SOURCE_DIR}/setup/program.cpp
  ${CMAKE_SOURCE_DIR}/setup/resources.cpp
  ${CMAKE_SOURCE_DIR}/setup/setrovin_app.cpp
  ${CMAKE_SOURCE_DIR}/setup/setrovin_dlg.cpp
  ${CMAKE_SOURCE_DIR}/setup/setup_boxes.cpp
  ${CMAKE_SOURCE_DIR}/setup/setup_files.cpp
  ${CMAKE_SOURCE_DIR}/setup/setup_fileversion.cpp
  ${CMAKE_SOURCE_DIR}/setup/setup_registry.cpp
  ${CMAKE_SOURCE_DIR}/setup/setup_system.cpp
  ${CMAKE_SOURCE_DIR}/setup/setup_text.cpp
  ${CMAKE_SOURCE_DIR}/setup/windows_version.cpp
  ${CMAKE_SOURCE_DIR}/setup/xmlreader.cpp
)
target_include_directories(setupcore PUBLIC ${CMAKE_SOURCE_DIR}/setup)
target_link_libraries(setupcore PUBLIC zovutil zovui)
