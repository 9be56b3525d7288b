# The Fuzz build's function-type check (-fsanitize=function) is off in the files listed here, and
# only there. Clang 14 cannot assemble it for a coroutine that is a free or static member function
# (member functions carry no check data) when the coroutine's body sits in a section of its own,
# as every function's does in the Fuzz build: the fuzzer's coverage counters put each function
# into its own group. The resume and destroy parts split off such a coroutine keep the original's
# check data, which holds the distance from the original function, in another section, to its
# type data: "Cannot represent a difference across sections". A file that defines such a
# coroutine (or instantiates one, like Boost.Asio's awaitables) goes here with what it defines.
# The check only looks at calls through function pointers, which none of these coroutines get.
set(rt_no_function_check
  "platform:net/web_form.cpp"                   # Boost.Asio's awaitable coroutines
  "audio:components/play_audio_source.cpp"      # PlayAudioSource::Fade
  "audio:model/audio_source_extension.cpp"      # the fades behind AudioSourceExtension
  "audio:runtime/global_audio_emitter.cpp"      # GlobalAudioEmitter::RateRamp, TimedRamp
  "launcher:handover/hand_over.cpp"             # HandOver::CheckInstallVCRedist
)
foreach(entry ${rt_no_function_check})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 target)
  list(GET parts 1 file)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/${target}/${file} TARGET_DIRECTORY ${target}
               APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=function)
endforeach()
