// Boost.Asio's and Boost.Beast's compiled parts, once for every program
// that links serve_parts: their users are built with
// BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION, so
// each unit that includes them instantiates only their templates.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
