-- Object privileges on types: GRANT EXECUTE (or ALL) ON type TO user or
-- PUBLIC, REVOKE ... FROM. A user sees a type of another schema in the
-- dictionary and can look it up only with such a grant (or SYS's types,
-- or as SYS or SYSTEM). Other objects keep no grants here.
SET search_path = ora, oracle, pg_catalog, public;

CREATE TABLE ora.type_grants (
    owner text NOT NULL,
    type_name text NOT NULL,
    grantee text NOT NULL,
    PRIMARY KEY (owner, type_name, grantee));

-- GRANT or REVOKE of p_privilege on p_owner.p_name for p_grantee: kept when
-- the object is a type; nothing for other objects.
CREATE FUNCTION ora.grant_on_type(p_owner text, p_name text, p_privilege text, p_grantee text, p_grant boolean)
    RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM ora.object_types WHERE owner = p_owner AND type_name = p_name) THEN RETURN; END IF;
    IF p_privilege NOT IN ('EXECUTE', 'ALL') THEN RETURN; END IF;
    IF p_grant THEN
        INSERT INTO ora.type_grants VALUES (p_owner, p_name, p_grantee) ON CONFLICT DO NOTHING;
    ELSE
        DELETE FROM ora.type_grants WHERE owner = p_owner AND type_name = p_name AND grantee = p_grantee;
    END IF;
END $$;

-- Whether the session's user may use the type.
CREATE FUNCTION ora.type_visible(p_owner text, p_name text) RETURNS boolean LANGUAGE sql STABLE AS $$
    SELECT p_owner = ora.user() OR p_owner = 'SYS' OR ora.user() IN ('SYS', 'SYSTEM')
        OR EXISTS (SELECT 1 FROM ora.type_grants g WHERE g.owner = p_owner AND g.type_name = p_name
                                                   AND g.grantee IN (ora.user(), 'PUBLIC')) $$;
