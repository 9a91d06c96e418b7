# A settings file
// another comment
/* and a
   block comment */
HostsDirectory = "/srv/hosts"
port = 31
ratio = 1.50
debug = true
nothing = null
list = [1, 2,
  3,]
object = { inner = "x", other: [] }
block "label" {
  inner = "x"
}
