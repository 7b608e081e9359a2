# nxfw_seal_executable(<target>)
# Seals <target> after every link: nxfw_seal appends the SHA-256 trailer that
# VerifyExecutableIntegrity() checks at start (core/SelfCheck.h). Anything
# that rewrites the file afterwards (strip, for one) breaks the seal.
function(nxfw_seal_executable target)
  add_dependencies(${target} nxfw_seal)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:nxfw_seal> $<TARGET_FILE:${target}>
    COMMENT "Sealing ${target}"
    VERBATIM)
endfunction()
