# Project-wide compile settings, carried by one INTERFACE target.
add_library(launcher_options INTERFACE)
target_compile_features(launcher_options INTERFACE cxx_std_20)
if(MSVC)
    # Sources are UTF-8 (their Chinese literals among them), whatever the system's code page.
    target_compile_options(launcher_options INTERFACE /W4 /utf-8 /permissive- /Zc:__cplusplus)
else()
    target_compile_options(launcher_options INTERFACE
        -Wall -Wextra -Wnon-virtual-dtor -Wold-style-cast)
endif()
target_compile_definitions(launcher_options INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    BOOST_BIND_GLOBAL_PLACEHOLDERS)

# LAUNCHER_SANITIZE: "address" (AddressSanitizer + UndefinedBehaviorSanitizer) or "thread".
set(LAUNCHER_SANITIZE "" CACHE STRING "Sanitizers to build with: address or thread")
if(LAUNCHER_SANITIZE STREQUAL "address")
    set(_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(LAUNCHER_SANITIZE STREQUAL "thread")
    set(_san -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(_san)
    target_compile_options(launcher_options INTERFACE ${_san})
    target_link_options(launcher_options INTERFACE ${_san})
endif()

# LAUNCHER_FUZZ: clang's libFuzzer with AddressSanitizer + UndefinedBehaviorSanitizer.
if(LAUNCHER_FUZZ)
    target_compile_options(launcher_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(launcher_options INTERFACE -fsanitize=address,undefined)
endif()
