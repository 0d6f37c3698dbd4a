// Remote server sessions are not part of this runtime: a page talks only to the native program
// that shows it, through the binding of cmaj-patch-connection.js. These entry points exist so that
// a page importing them loads, and each throws a clear error when called.

function notSupported (what)
{
    throw new Error (what + " is not supported by this runtime: pages talk only to the program that shows them");
}

export function createServerSession()
{
    notSupported ("A server session");
}

export function connectToPatchServer()
{
    notSupported ("Connecting to a patch server");
}
